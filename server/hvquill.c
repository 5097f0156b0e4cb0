/*-------------------------------------------------------------------------
 *
 * hvquill.c
 *	  Module start: the extension's settings and its transaction callbacks.
 *
 * The top of the extension.  Each setting's variable lives in the file that
 * reads it; this file only registers them with the server.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include "hvquill.h"

PG_MODULE_MAGIC;

void		_PG_init(void);

/* The server calls this once when it loads the library; every setting is defined before the prefix
   is reserved, so any other hvquill name is refused. */
void
_PG_init(void)
{
	/* The variable is read by the row formatting code; the cap of half MaxAllocSize bounds how
	   long a value kept inside a rows block can be. */
	DefineCustomIntVariable("hvquill.long_value_threshold",
							"Values longer than this are left on the server and read in pieces.",
							"Values holding framing bytes stay on the server whatever their length.",
							&hvq_long_value_threshold,
							HVQ_DEFAULT_LONG_VALUE_THRESHOLD,
							0, MaxAllocSize / 2,
							PGC_USERSET,
							GUC_UNIT_BYTE,
							NULL, NULL, NULL);
	/* GUC_REPORT sends each change to the client, which sizes its reply buffer by the value last
	   reported; 0 turns it off. */
	DefineCustomIntVariable(HVQ_INLINE_RESULT_LIMIT_SETTING,
							"Rows blocks up to this size are sent with the reply of StmtExecute.",
							"Applies to statements returning rows outside a transaction block; 0 turns it off.",
							&hvq_inline_result_limit,
							0,
							0, HVQ_MAX_INLINE_RESULT_LIMIT,
							PGC_USERSET,
							GUC_UNIT_BYTE | GUC_REPORT,
							NULL, NULL, NULL);
	/* 0 by default, so an execution sends its whole result. */
	DefineCustomIntVariable(HVQ_RESULT_BATCH_SIZE_SETTING,
							"Outside a transaction block, rows of a result past this size are kept and fetched in blocks of this size.",
							"0 sends the whole result with its execution.",
							&hvq_result_batch_size,
							0,
							0, HVQ_MAX_RESULT_BATCH_SIZE,
							PGC_USERSET,
							GUC_UNIT_BYTE,
							NULL, NULL, NULL);
	/* Off by default: a failed statement then aborts the whole transaction block. */
	DefineCustomBoolVariable(HVQ_STATEMENT_ROLLBACK_SETTING,
							 "Inside a transaction block, a failed statement is undone alone and the transaction goes on.",
							 "Each statement run through hvquill gets a subtransaction of its own.",
							 &hvq_statement_rollback,
							 false,
							 PGC_USERSET,
							 0,
							 NULL, NULL, NULL);
	MarkGUCPrefixReserved("hvquill");
	/* Transaction callbacks keep the session's cursors in step with transaction and subtransaction
	   ends. */
	hvq_xact_callbacks_register();
}
