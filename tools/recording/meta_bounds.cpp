#include "meta_bounds.h"

#include "recording_error.h"

namespace nalvor_rec {
namespace {

using nlohmann::json;

// Levels broken into lines: the top-level object and its members' values.
constexpr int kIndentedLevels = 2;

void Append(std::string& a_Out, const json& a_Value, int a_nLevel) {
    if (a_nLevel >= kIndentedLevels || !a_Value.is_structured() || a_Value.empty()) {
        a_Out += a_Value.dump();
        return;
    }
    const std::string inner(static_cast<std::size_t>(2 * (a_nLevel + 1)), ' ');
    const bool object = a_Value.is_object();
    a_Out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = a_Value.begin(); it != a_Value.end(); ++it) {
        a_Out += first ? "" : ",\n";
        first = false;
        a_Out += inner;
        if (object)
            a_Out += json(it.key()).dump() + ": ";
        Append(a_Out, *it, a_nLevel + 1);
    }
    a_Out += "\n" + std::string(static_cast<std::size_t>(2 * a_nLevel), ' ') + (object ? "}" : "]");
}

} // namespace

void RequireShallowJson(const std::string& a_Text, const std::string& a_Name) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : a_Text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxMetaDepth)
                throw CRecordingError("'" + a_Name + "' nests objects and arrays more than " +
                                      std::to_string(kMaxMetaDepth) + " deep; SigMF metadata this deep is not read");
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

std::string MetaText(const nlohmann::json& a_Meta) {
    std::string text;
    Append(text, a_Meta, 0);
    return text + "\n";
}

} // namespace nalvor_rec
