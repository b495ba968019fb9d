#include "suggest.h"

#include <algorithm>

namespace nalvor_cli {
namespace {

// Levenshtein distance, one row at a time.
std::size_t Distance(const std::string& a_A, const std::string& a_B) {
    std::vector<std::size_t> row(a_B.size() + 1);
    for (std::size_t j = 0; j <= a_B.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a_A.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= a_B.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a_A[i - 1] != a_B[j - 1])});
            diagonal = above;
        }
    }
    return row[a_B.size()];
}

} // namespace

std::string Nearest(const std::string& a_Given, const std::vector<std::string>& a_Names) {
    // A beginning that only one name has is that name ("--bl": "--block").
    std::vector<std::string> starting;
    for (const std::string& name : a_Names)
        if (name.compare(0, a_Given.size(), a_Given) == 0)
            starting.push_back(name);
    if (starting.size() == 1)
        return starting.front();
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, a_Given.size() / 3) + 1;
    for (const std::string& name : a_Names) {
        const std::size_t d = Distance(a_Given, name);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

} // namespace nalvor_cli
