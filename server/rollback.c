/*-------------------------------------------------------------------------
 *
 * rollback.c
 *	  Statement-level rollback: a call that runs a statement, inside a
 *	  transaction block, in a subtransaction of its own.
 *
 * PostgreSQL aborts the whole transaction block at the first failed
 * statement.  Applications written for other databases expect only the
 * failed statement to be undone.  With hvquill.statement_rollback on, each
 * StmtPrepare, StmtExecute, StmtFetch and StmtFetchAt called inside a
 * transaction block runs in an internal subtransaction: released when the
 * call succeeds, rolled back when it fails.  The failure then cannot be
 * raised (that would abort the block after all), so the call returns a
 * failure reply that carries the error's SQLSTATE and texts, and the client
 * reports it as the server's error.  No extra round trip is needed, except
 * for StmtFetchAt, whose failure reply is its ready data.
 *
 * Errors of class 40 (serialization failure, deadlock) are raised as they
 * are: they mean the transaction as a whole must be retried.  Outside a
 * transaction block every statement is its own transaction already, and
 * nothing is added.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "access/xact.h"
#include "fmgr.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

#include "hvquill.h"

bool		hvq_statement_rollback = false;

/* Append one framed value; framing bytes inside it become '?'. */
static void
append_value(HvqBuffer *buf, const char *text)
{
	hvq_buf_append_byte(buf, HVQ_VAL_START);
	if (text == NULL)
		hvq_buf_append_byte(buf, HVQ_NULL);
	else
	{
		int			len;
		char	   *client = hvq_to_client(text, (int) strlen(text), &len);

		for (int i = 0; i < len; i++)
		{
			char		c = client[i];

			if ((c >= HVQ_ROW_START && c <= HVQ_VAL_END) ||
				(i == 0 && (c == HVQ_NULL || c == HVQ_REMOTE)))
				c = '?';
			hvq_buf_append_byte(buf, c);
		}
	}
	hvq_buf_append_byte(buf, HVQ_VAL_END);
}

/* Append the failure reply: HVQ_REPLY_UNDONE, then the error's record. */
static void
append_undone(HvqBuffer *buf, ErrorData *edata)
{
	hvq_buf_append_int(buf, HVQ_REPLY_UNDONE);
	hvq_buf_append_byte(buf, HVQ_ROW_START);
	append_value(buf, unpack_sql_state(edata->sqlerrcode));
	append_value(buf, edata->message != NULL ? edata->message : "");
	append_value(buf, edata->detail);
	append_value(buf, edata->hint);
	hvq_buf_append_byte(buf, HVQ_ROW_END);
}

/* The failure reply as a bytea in the current memory context. */
static bytea *
undone_reply(ErrorData *edata)
{
	HvqBuffer	buf;

	hvq_buf_init(&buf, CurrentMemoryContext, 256);
	buf.len = VARHDRSZ;
	append_undone(&buf, edata);
	SET_VARSIZE(buf.data, buf.len);
	return (bytea *) buf.data;
}

/*
 * Run fn(arg) in an internal subtransaction.  On success the subtransaction
 * is committed and NULL returned; on failure it is rolled back and the
 * error, copied into the caller's memory context, is returned.  Either way
 * the caller's memory context and resource owner are current again, so what
 * fn built there outlives the subtransaction.
 */
ErrorData *
hvq_run_in_subtransaction(void (*fn) (void *), void *arg)
{
	MemoryContext callcxt = CurrentMemoryContext;
	ResourceOwner owner = CurrentResourceOwner;
	ErrorData  *volatile edata = NULL;

	BeginInternalSubTransaction(NULL);
	MemoryContextSwitchTo(callcxt);
	PG_TRY();
	{
		fn(arg);
		ReleaseCurrentSubTransaction();
	}
	PG_CATCH();
	{
		MemoryContextSwitchTo(callcxt);
		edata = CopyErrorData();
		FlushErrorState();
		RollbackAndReleaseCurrentSubTransaction();
	}
	PG_END_TRY();
	MemoryContextSwitchTo(callcxt);
	CurrentResourceOwner = owner;
	return edata;
}

typedef struct UndoableCall
{
	PGFunction	body;
	FunctionCallInfo fcinfo;
	Datum		result;
} UndoableCall;

static void
run_undoable(void *arg)
{
	UndoableCall *call = (UndoableCall *) arg;

	call->result = call->body(call->fcinfo);
}

/*
 * Run body(fcinfo) in a subtransaction.  Returns NULL with the body's result
 * in *result when it succeeds; otherwise the error, which the caller turns
 * into a failure reply.  Errors of class 40 are raised instead.
 */
static ErrorData *
run_undoable_call(PGFunction body, FunctionCallInfo fcinfo, Datum *result)
{
	UndoableCall call = {body, fcinfo, (Datum) 0};
	ErrorData  *edata;

	edata = hvq_run_in_subtransaction(run_undoable, &call);
	if (edata == NULL)
	{
		*result = call.result;
		return NULL;
	}

	/* What an interrupted call leaves behind outside the subtransaction. */
	hvq_format_leave();
	hvq_running_end();

	/*
	 * The whole transaction must be retried: it fails as without the setting.
	 */
	if (ERRCODE_TO_CATEGORY(edata->sqlerrcode) == ERRCODE_TRANSACTION_ROLLBACK)
		ReThrowError(edata);
	return edata;
}

/*
 * Run body(fcinfo); under statement rollback, inside a transaction block,
 * in a subtransaction whose failure is returned as a failure reply.
 */
Datum
hvq_call_undoable(PGFunction body, FunctionCallInfo fcinfo)
{
	ErrorData  *edata;
	Datum		result;

	if (!hvq_statement_rollback || !IsTransactionBlock())
		return body(fcinfo);

	edata = run_undoable_call(body, fcinfo, &result);
	if (edata == NULL)
		return result;
	fcinfo->isnull = false;
	result = PointerGetDatum(undone_reply(edata));
	FreeErrorData(edata);
	return result;
}

/*
 * The same for a call that answers with the size of its ready data: its
 * failure answers HVQ_REPLY_UNDONE, the failure reply being the ready data.
 */
Datum
hvq_call_undoable_sized(PGFunction body, FunctionCallInfo fcinfo)
{
	ErrorData  *edata;
	Datum		result;

	if (!hvq_statement_rollback || !IsTransactionBlock())
		return body(fcinfo);

	edata = run_undoable_call(body, fcinfo, &result);
	if (edata == NULL)
		return result;
	hvq_ready_begin();
	append_undone(hvq_ready_buffer(), edata);
	(void) hvq_ready_finish();
	FreeErrorData(edata);
	fcinfo->isnull = false;
	return Int32GetDatum(HVQ_REPLY_UNDONE);
}
