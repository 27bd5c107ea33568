/*
 * Fixes the UI language once from the system language and builds the product title, with " v" and
 * a version appended.
 */
#include "launcher/Product.h"

#include "launcher/VersionFile.h"
#include "platform/Language.h"

const bool IsChineseUI = platform::GetSystemDefaultLangID() == platform::kLangChinesePrc;

const char* ProductTitle() { return UiText("瓦尔多传", "ValdorSaga"); }

std::string TitleWithVersion(std::uint32_t version) { return std::string(ProductTitle()) + " v" + FormatVersion(version); }
