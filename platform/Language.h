// The user's language, as the language identifiers of the game's original platform:
// 2052 for Chinese (PRC), 1033 for everything else.
#pragma once

namespace platform {

constexpr int kLangChinesePrc = 2052;
constexpr int kLangEnglishUs = 1033;

// From the locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG. "zh_CN" (with or
// without an encoding or modifier, e.g. "zh_CN.UTF-8") is 2052; anything else is 1033.
int GetSystemDefaultLangID();

}  // namespace platform
