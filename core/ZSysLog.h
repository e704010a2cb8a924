// Lines for the system log (syslog, at the error level): what the programs note where no
// window can show it, such as a cache that cannot be stored or a child that had to be killed.
#pragma once

class QString;

void logSystemLine(const QString& line);
