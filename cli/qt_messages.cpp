#include "cli/qt_messages.h"

#include <QtGlobal>

namespace cli {

namespace {

QtMessageHandler previous = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    if (previous) previous(type, context, message);
}

} // namespace

void InstallQtMessageFilter() {
    // Asked for: Qt's logging stays as Qt has it.
    if (qEnvironmentVariableIsSet("HIVE_DEBUG") || qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    previous = qInstallMessageHandler(Filter);
}

} // namespace cli
