#include "Licences.h"

#include <QVariantMap>
#include <QtGlobal>

#include <sqlite3.h>

namespace {

QVariantMap component(
    const QString &name, const QString &version, const QString &licence, const QString &text)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("version"), version },
        { QStringLiteral("licence"), licence }, { QStringLiteral("text"), text } };
}

} // namespace

QVariantList Licences::components()
{
    return {
        component(QStringLiteral("Qt 6"), QString::fromLatin1(qVersion()), QStringLiteral("LGPL-3.0 / GPL"),
            QStringLiteral(
                "The Qt Toolkit is Copyright (C) The Qt Company Ltd. and other contributors. It is used "
                "under the GNU Lesser General Public License version 3 (LGPL-3.0); some modules are "
                "available under the GNU General Public License (GPL-2.0 or GPL-3.0) only. You may "
                "obtain the source code of Qt from https://download.qt.io/ and relink this application "
                "against a modified version of the Qt libraries.")),
        component(QStringLiteral("QCoro"), QString(), QStringLiteral("MIT"),
            QStringLiteral(
                "Copyright (c) Daniel Vrátil and the QCoro contributors.\n\n"
                "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
                "software and associated documentation files (the \"Software\"), to deal in the Software "
                "without restriction, including without limitation the rights to use, copy, modify, merge, "
                "publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons "
                "to whom the Software is furnished to do so, subject to the following conditions:\n\n"
                "The above copyright notice and this permission notice shall be included in all copies or "
                "substantial portions of the Software.\n\n"
                "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
                "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
                "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
                "FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
                "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
                "DEALINGS IN THE SOFTWARE.")),
        component(QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()),
            QStringLiteral("Public domain"),
            QStringLiteral(
                "The author disclaims copyright to this source code. In place of a legal notice, here is "
                "a blessing:\n\n"
                "May you do good and not evil.\n"
                "May you find forgiveness for yourself and forgive others.\n"
                "May you share freely, never taking more than you give.")),
    };
}
