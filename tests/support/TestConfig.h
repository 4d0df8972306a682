#pragma once

#include "core/AppConfig.h"

#include <QUrl>

// The one way tests configure the program: every endpoint on loopback and the embedded
// browser and the map refusing every host beyond it, so that no test can reach a real
// server whatever the window does.
namespace TestConfig {

// programFolder as the program's folder; every service at server, or at a loopback port
// where nothing listens when server is empty; no map tiles (set mapTiles for them), and
// the tiles' cache in programFolder/user/tiles; the trusted host keys in
// programFolder/trusted_host_keys.txt.
AppConfig loopback(const QString &programFolder, const QUrl &server = QUrl());

} // namespace TestConfig
