#include "launcher/Product.h"

#include "platform/Language.h"

const bool IsChineseUI = platform::GetSystemDefaultLangID() == platform::kLangChinesePrc;

const char* ProductTitle() { return UiText("瓦尔多传", "ValdorSaga"); }
