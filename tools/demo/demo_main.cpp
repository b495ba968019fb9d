#include "demo.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    nalvor_demo::DemoOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seed") == 0)
            options.m_nSeed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--snr") == 0)
            options.m_fSnrDb = std::strtod(argv[i + 1], nullptr);
    }
    return nalvor_demo::RunDemo(options, stdout);
}
