// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainRecordView.h"

// Each of the four fields is bound to the data control; the file is named but not opened.
PlainRecordView::PlainRecordView(const QString &path)
{
    for (PlainBoundField *field : fields())
        data.bind(field);
    data.setDatabaseName(path);
}

QStringList PlainRecordView::shown() const
{
    return {nome.text(), indirizzo.text(), telefono.text(), email.text()};
}
