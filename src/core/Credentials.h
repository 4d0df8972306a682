#pragma once

#include <QString>

// The survey-results service's user id and password as they stand at the moment: the
// settings hand them out, the browser logs in with them.
struct Credentials
{
    QString userId;
    QString password;
};
