#pragma once

#include <QString>

struct AppConfig;

namespace HelpText {
// The text of the 説明 tab.
QString text();
// The text with a last section naming the folder in use for the program's files.
QString text(const AppConfig &config);
}
