// The language flag and the product title every window and message box of the launcher uses.
#pragma once

// True when the user's language is Chinese (PRC); fixed for the life of the process. Every
// visible text is a pair of literals, Chinese first, and this flag picks one.
extern const bool IsChineseUI;

// Picks the text of the user's language from a pair.
inline const char* UiText(const char* chinese, const char* english) { return IsChineseUI ? chinese : english; }

// "瓦尔多传" or "ValdorSaga": the caption of every message box and the start of the window title.
const char* ProductTitle();
