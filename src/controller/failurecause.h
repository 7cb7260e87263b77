#pragma once

#include "install/runfailure.h"

#include <QString>

// The failure page's cause line: why a run failed, in plain words.
class FailureCause
{
public:
    static QString text(RunFailure failure);
};
