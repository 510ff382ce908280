#pragma once

#include <QAbstractItemModel>
#include <QtQml/qqmlregistration.h>

// Qt 6.4 describes QAbstractItemModel to none of QML's tools, so qmllint cannot resolve any model of ours
// (they derive from it) where a view declares one as a property type. Registering it as an anonymous
// foreign type puts its description in this module's type information; nothing can be created from it.
struct AbstractItemModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};
