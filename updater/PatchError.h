// How a step of the patch program failed: a kind the windows turn into the player's words, and
// the detail (a path, an address, a number) in plain English.
#pragma once

#include <string>

enum class PatchFailure {
    none,
    cancelled,  // the player stopped it
    list,       // the file list cannot be fetched or read
    unsafe,     // the list or the game folder asks for a write outside the folder's files
    space,      // too little free space for the next step
    network,    // an object cannot be fetched
    content,    // an object does not match the list
    local,      // the game folder or the staging folder cannot be read or written
};

struct PatchError {
    PatchFailure kind = PatchFailure::none;
    std::string detail;

    // Records the failure and gives false, so that a step can end with "return error.Fail(...)".
    bool Fail(PatchFailure failure, std::string text) {
        kind = failure;
        detail = std::move(text);
        return false;
    }
};
