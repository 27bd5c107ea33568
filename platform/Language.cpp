/*
 * Picks the language identifier from the first non-empty locale variable, checked in the order
 * LC_ALL, LC_MESSAGES, LANG.
 */
#include "platform/Language.h"

#include <cstdlib>
#include <string_view>

namespace platform {

int GetSystemDefaultLangID() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view locale(value);
        // Only "zh_CN" alone or followed by "." or "@" counts, so "zh_TW" or "zh_CNX" give 1033.
        const bool chinese = locale.substr(0, 5) == "zh_CN" &&
                             (locale.size() == 5 || locale[5] == '.' || locale[5] == '@');
        return chinese ? kLangChinesePrc : kLangEnglishUs;
    }
    return kLangEnglishUs;
}

}  // namespace platform
