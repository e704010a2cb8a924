/*
 * Hands the decoded command line to parcelorMain and returns its result.
 */
#include "Parcelor.h"

#include <QFile>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return parcelor::parcelorMain(arguments);
}
