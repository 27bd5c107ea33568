// The two hand-overs of a launcher executable to the patch program:
//   update.exe /l PATH   PATH is the verified new launcher.exe that the launcher's self-update
//                        left in its temp folder ("updates/TEMP/" beside the game folder): it
//                        becomes the game folder's launcher.exe;
//   update.exe /t PATH   PATH is a launcher executable of another name in the game folder: once
//                        that launcher has ended, it becomes launcher.exe and is started.
// Any other PATH is refused: the patch program moves no file of the player's into the game.
#pragma once

#include <string>

#include "updater/PatchError.h"

class GameFolder;

bool PlaceNewLauncher(const GameFolder& game, const std::string& path, PatchError& error);

// waitSeconds bounds the wait for the launcher's end.
bool RenameLauncher(const GameFolder& game, const std::string& path, int waitSeconds, PatchError& error);
