/*
 * Passes the line to syslog as UTF-8 through a fixed "%s" format, so percent signs in it are
 * printed as they are.
 */
#include "ZSysLog.h"

#include <QString>

#include <syslog.h>

void logSystemLine(const QString& line)
{
    syslog(LOG_ERR, "%s", line.toUtf8().constData());
}
