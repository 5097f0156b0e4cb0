#include "catalog/column_sizes.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "types/type_map.h"

namespace quill {

namespace {

// Precision of a character type without a declared length in the data dictionary.
constexpr int32_t kUnboundedPrecision = 1073741823;
constexpr int32_t kNameCharacters = 63;

constexpr uint32_t kCharOid = 18;
constexpr uint32_t kNameOid = 19;
constexpr uint32_t kBpcharOid = 1042;
constexpr uint32_t kVarcharOid = 1043;
constexpr uint32_t kBitOid = 1560;
constexpr uint32_t kVarbitOid = 1562;
constexpr uint32_t kNumericOid = 1700;

// The size the server describes for a result column of this type; 0 when it describes none.
int64_t DescribedSize(uint32_t typeOid, int32_t viewPrecision, int32_t charBytes) {
    const bool bounded = viewPrecision > 0 && viewPrecision < kUnboundedPrecision;
    switch (typeOid) {
        case kBpcharOid:
        case kVarcharOid:
            return bounded ? int64_t{viewPrecision} * charBytes : 0;
        case kCharOid:
            return 1;
        case kNameOid:
            return int64_t{kNameCharacters} * charBytes;
        case kMoneyOid:
            return kMoneyPrecision;
        case kNumericOid:
        case kBitOid:
        case kVarbitOid:
            return bounded ? viewPrecision : 0;
        default:
            return 0;
    }
}

}  // namespace

int32_t CatalogColumnSize(uint32_t typeOid, int32_t sqlType, int32_t viewPrecision,
                          int32_t charBytes) {
    const int64_t described = DescribedSize(typeOid, viewPrecision, std::max(charBytes, 1));
    if (described > 0) return static_cast<int32_t>(std::min<int64_t>(described, INT32_MAX));
    return DefaultColumnSize(static_cast<SQLSMALLINT>(sqlType));
}

int32_t CatalogTransferLength(int32_t sqlType, int32_t columnSize) {
    switch (sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
            return 1;
        case SQL_SMALLINT:
            return 2;
        case SQL_INTEGER:
        case SQL_REAL:
            return 4;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return 8;
        case SQL_DATE:
        case SQL_TIME:
            return 6;
        case SQL_TIMESTAMP:
            return 16;
        case SQL_GUID:
            return 16;  // a SQLGUID
        case SQL_BIGINT:
            return 20;  // read as text by default: sign and 19 digits
        default:
            return std::max(columnSize, 0);
    }
}

}  // namespace quill
