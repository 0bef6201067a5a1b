/*
 * A function-local static reads the resource on the first call only.
 */
#include "widgets/AppIcon.h"

QIcon appIcon() {
    static const QIcon icon(QStringLiteral(":/kestrine-icon"));
    return icon;
}
