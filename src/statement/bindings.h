#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

// The application's bindings of one statement: result columns bound with SQLBindCol and
// parameters bound with SQLBindParameter (or by the driver for a positioned update). Each is an
// array of slots numbered from 1 that grows as needed and keeps its slots when it does.
namespace quill {

// One SQLBindCol binding.
struct BoundColumn {
    bool bound = false;
    void* buffer = nullptr;       // rgbValue
    int32_t cType = 0;            // fCType
    SQLLEN bufferLength = 0;      // cbValueMax
    SQLLEN* lengthPtr = nullptr;  // pcbValue, may be null
};

// The bound result columns. Changed by SQLBindCol and SQLFreeStmt(SQL_UNBIND) only.
class ColumnBindings {
public:
    // Slots allocated so far; 0 before the first binding.
    int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }
    // Grows so that slot n exists: the first binding allocates max(n + 20, 25) slots, later
    // growth adds the larger of 20 and (n - capacity + 10). Bound slots keep their binding.
    void Grow(int32_t n);
    // Binds slot n (growing as needed); a null buffer unbinds it.
    void Bind(int32_t n, const BoundColumn& binding);
    // Every slot stays, unbound.
    void UnbindAll();
    // Slot n, 1 <= n <= Capacity().
    const BoundColumn& Slot(int32_t n) const { return slots_[n - 1]; }
    // The binding of column n, or null when it is not bound.
    const BoundColumn* Bound(int32_t n) const {
        return n >= 1 && n <= Capacity() && slots_[n - 1].bound ? &slots_[n - 1] : nullptr;
    }

private:
    std::vector<BoundColumn> slots_;
};

// One SQLBindParameter binding and its data-at-execution state.
struct ParamBinding {
    bool bound = false;
    void* buffer = nullptr;       // rgbValue
    int32_t cType = 0;            // fCType
    int32_t sqlType = 0;          // fSqlType
    SQLULEN columnSize = 0;       // cbColDef
    SQLLEN bufferLength = 0;      // cbValueMax
    SQLLEN* lengthPtr = nullptr;  // pcbValue; null = the value is a zero-terminated string
    bool needsData = false;       // the last conversion made this a data-at-execution parameter
    bool receiving = false;       // SQLPutData currently feeds this parameter
    bool keyParam = false;        // bound by the driver for a positioned update or delete
    bool nullData = false;        // SQLPutData gave SQL_NULL_DATA: the value sent is NULL
};

// The bound parameters. Bindings change through SQLBindParameter, SQLFreeStmt(SQL_RESET_PARAMS)
// and the positioned update's key parameters; the data-at-execution marks through the
// parameter functions (statement/parameters.cpp).
class ParamBindings {
public:
    int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }
    // Grows so that slot n exists: the first binding allocates max(n + 5, 25) slots, later growth
    // adds the larger of 20 and (n - capacity + 10). Bound parameters keep their values and
    // keyParam; their data-at-execution state is cleared.
    void Grow(int32_t n);
    // Slot n, 1 <= n <= Capacity().
    const ParamBinding& Slot(int32_t n) const { return slots_[n - 1]; }
    // Whether parameter n is bound.
    bool IsBound(int32_t n) const { return n >= 1 && n <= Capacity() && slots_[n - 1].bound; }
    // The highest bound parameter number, 0 when none is.
    int32_t HighestBound() const;

    // Binds slot n (growing as needed) with a fresh data-at-execution state.
    void Bind(int32_t n, const ParamBinding& binding);
    // Slot n back to unbound.
    void Clear(int32_t n);
    // Every slot up to the highest bound one unbound (the application's SQL_RESET_PARAMS).
    void UnbindAll();

    // The data-at-execution state, per slot.
    void StartExecution();  // every slot's needsData, receiving and nullData cleared
    bool AwaitingData() const;  // some slot's data at execution is still to come
    void MarkNeedsData(int32_t n) { slots_[n - 1].needsData = true; }
    void MarkReceiving(int32_t n) { slots_[n - 1].receiving = true; }
    // Its data are complete.
    void FinishData(int32_t n) {
        slots_[n - 1].receiving = false;
        slots_[n - 1].needsData = false;
    }
    void MarkNullData(int32_t n) { slots_[n - 1].nullData = true; }

private:
    std::vector<ParamBinding> slots_;
};

}  // namespace quill
