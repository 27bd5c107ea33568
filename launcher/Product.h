// The language flag and the product title every window and message box of the launcher uses.
#pragma once

#include <cstdint>
#include <string>

// True when the user's language is Chinese (PRC); fixed for the life of the process. Every
// visible text is a pair of literals, Chinese first, and this flag picks one.
extern const bool IsChineseUI;

// Picks the text of the user's language from a pair.
inline const char* UiText(const char* chinese, const char* english) { return IsChineseUI ? chinese : english; }

// "瓦尔多传" or "ValdorSaga": the caption of every message box and the start of the window title.
const char* ProductTitle();
// "%s v%s" with the product title and a version's text: the title of the window once it shows
// the versions, which a second start looks for.
std::string TitleWithVersion(std::uint32_t version);
