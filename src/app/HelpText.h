#pragma once

#include <QString>

namespace HelpText {
// The text of the 説明 tab.
QString text();
}
