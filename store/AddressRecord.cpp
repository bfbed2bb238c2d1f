#include "AddressRecord.h"

int AddressRecord::fieldIndex(const QString &dataField)
{
    for (int i = 0; i < FieldCount; ++i) {
        if (FieldNames[i].compare(dataField, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
