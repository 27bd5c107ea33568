#include "launcher/ShellOpen.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/Files.h"
#include "platform/Process.h"

bool ShellOpen(const std::string& target, const std::string& workingFolder) {
    if (target.empty()) return false;
    if (target.find("://") != std::string::npos) return QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
    if (!platform::FileExists(target)) return false;
    // An absolute path, so that neither the program search nor the working folder changes
    // which file runs.
    const std::string path = target.front() == '/' ? target : platform::GetCurrentFolder() + "/" + target;
    if (::access(path.c_str(), X_OK) == 0) return platform::StartDetached({path}, workingFolder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
