// The page the news area shows when the news cannot be loaded: the window's own artwork behind
// the area and one line in the player's language, nothing else. It needs no network.
#pragma once

#include <QPoint>
#include <QString>

// The page as HTML, for a news area whose top-left corner is at `offset` in the window, so
// that the artwork lines up with the window around it.
QString OfflineNewsPage(QPoint offset);
