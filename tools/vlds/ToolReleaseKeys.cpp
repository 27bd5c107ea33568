// The release keys of one binary of the tool, given by its build (VLDS_TOOL_RELEASE_KEYS).
#include "Release.h"

namespace vlds {

const char kToolReleaseKeys[] = VLDS_TOOL_RELEASE_KEYS;

}  // namespace vlds
