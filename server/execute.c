/*-------------------------------------------------------------------------
 *
 * execute.c
 *	  StmtExecute: running a prepared statement with its parameters.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "access/xact.h"
#include "executor/spi.h"
#include "fmgr.h"

#include "hvquill.h"

/*
 * A rows block of at most this many bytes, made by StmtExecute outside a
 * transaction block, travels in StmtExecute's own reply, which saves the
 * client the StmtGetData round trip.  0 (the default) keeps every reply at
 * 16 bytes.  The client receives replies into a buffer sized by this value,
 * so the setting is reported to it (GUC_REPORT) whenever it changes.
 */
int			hvq_inline_result_limit = 0;

static Datum stmt_execute(PG_FUNCTION_ARGS);

PG_FUNCTION_INFO_V1(hvquill_stmt_execute);

Datum
hvquill_stmt_execute(PG_FUNCTION_ARGS)
{
	return hvq_call_undoable(stmt_execute, fcinfo);
}

/*
 * StmtExecute(id, record) -> kind, rows affected, size of the ready data, 0
 *
 * A statement that returns rows is run to completion outside a transaction
 * block, its whole rows block becoming the ready data; inside one it opens a
 * cursor, whose name becomes the ready data, and StmtFetch reads it.
 *
 * With hvquill.result_batch_size set, such a rows block holds only the first
 * rows, about that many bytes of them; the rest are kept and the flag has
 * HVQ_EXECUTE_KEPT.  The rows affected are those of the whole result.
 *
 * HVQ_EXECUTE_RESHAPED in the flag says that the result's columns are no
 * longer those StmtDescribe last handed out (a table changed and the plan
 * was analysed again).
 *
 * When hvquill.inline_result_limit is set and such a rows block is no larger
 * than it, the fourth integer is 1 and the block follows the 16 bytes in
 * the same reply, handed over as if StmtGetData had read it.  The limit in
 * force when the call starts is the one applied: the client sizes its reply
 * buffer by the value last reported to it, and the statement being run may
 * change the setting, which is reported only after this reply.
 */
static Datum
stmt_execute(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	bytea	   *record = hvq_arg_bytea(fcinfo, 1);
	HvqStatement *stmt;
	ParamListInfo volatile params = NULL;
	int32		result[HVQ_REPLY_INTS] = {0};
	int			inlineLimit = hvq_inline_result_limit;
	Size		batchSize = (Size) hvq_result_batch_size;
	volatile bool rowsBlock = false;

	hvq_enter();
	stmt = hvq_prepared_statement(id);
	if (stmt->kind == HVQ_KIND_XACT || stmt->kind == HVQ_KIND_DIRECT)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TRANSACTION_STATE),
				 errmsg("statement %d must be sent by the client itself", id),
				 errdetail("Transaction control, and statements that cannot run inside a transaction block or a function, are not run through hvquill.")));

	hvq_ready_begin();
	hvq_cursor_close(stmt);
	hvq_long_values_release(stmt);
	result[HVQ_REPLY_KIND] = stmt->kind;

	hvq_running_begin();
	PG_TRY();
	{
		/* Delayed data is used by this execution, whether it succeeds or not. */
		PG_TRY();
		{
			params = hvq_build_params(stmt, VARDATA_ANY(record),
									  VARSIZE_ANY_EXHDR(record));
		}
		PG_FINALLY();
		{
			hvq_delayed_clear(stmt);
		}
		PG_END_TRY();

		if (stmt->multi)
		{
			int			ret;

			if (SPI_connect() != SPI_OK_CONNECT)
				elog(ERROR, "SPI_connect failed");
			ret = SPI_execute(stmt->text, false, 0);
			if (ret < 0)
				elog(ERROR, "SPI_execute failed: %s", SPI_result_code_string(ret));
			result[HVQ_REPLY_ROWS] = hvq_clamp_count(SPI_processed);
			SPI_finish();
		}
		else if (stmt->plan == NULL)
		{
			/* an empty text: nothing to run */
		}
		else if (stmt->kind == HVQ_KIND_ROWS && IsTransactionBlock())
		{
			HvqBuffer  *buf = hvq_ready_buffer();

			result[HVQ_REPLY_ROWS] = hvq_clamp_count(hvq_cursor_open(stmt, params));
			hvq_buf_append(buf, stmt->cursorName, strlen(stmt->cursorName));
		}
		else if (stmt->kind == HVQ_KIND_ROWS)
		{
			HvqBuffer  *buf = hvq_ready_buffer();
			DestReceiver *dest;
			Size		countAt = buf->len;

			/* rows affected are the rows sent, also for SHOW or EXPLAIN */
			hvq_buf_append_int(buf, 0);
			dest = hvq_rows_receiver(stmt, buf);
			if (batchSize > 0 && stmt->scrollable)
				hvq_rows_keep_all(dest, batchSize);
			else if (batchSize > 0)
				hvq_rows_keep_after(dest, batchSize);
			PG_TRY();
			{
				(void) hvq_run_plan(stmt, params, dest);
			}
			PG_CATCH();
			{
				hvq_rows_kept_end(stmt);
				PG_RE_THROW();
			}
			PG_END_TRY();
			hvq_put_int(buf->data + countAt,
						hvq_clamp_count(hvq_rows_received(dest)));
			result[HVQ_REPLY_ROWS] =
				hvq_clamp_count(hvq_rows_received(dest) + hvq_rows_kept(dest));
			/* a scrollable result that fit in its block needs no store */
			if (stmt->kept != NULL && hvq_rows_kept(dest) == 0)
				hvq_rows_kept_end(stmt);
			if (stmt->kept != NULL)
			{
				hvq_cursor_keep(stmt, hvq_rows_received(dest));
				result[HVQ_REPLY_FLAG] |= HVQ_EXECUTE_KEPT;
			}
			rowsBlock = true;
		}
		else
			result[HVQ_REPLY_ROWS] = hvq_clamp_count(hvq_run_plan(stmt, params, NULL));
	}
	PG_FINALLY();
	{
		hvq_running_end();
	}
	PG_END_TRY();

	/*
	 * The plan ran as revalidated against today's tables: when its columns
	 * are no longer those the client was given, it must describe them again
	 * before reading the rows.
	 */
	if (stmt->kind == HVQ_KIND_ROWS && hvq_result_reshaped(stmt))
		result[HVQ_REPLY_FLAG] |= HVQ_EXECUTE_RESHAPED;

	result[HVQ_REPLY_READY] = hvq_ready_finish();
	if (rowsBlock && inlineLimit > 0 && result[HVQ_REPLY_READY] <= inlineLimit)
	{
		result[HVQ_REPLY_FLAG] |= HVQ_EXECUTE_INLINE;
		PG_RETURN_BYTEA_P(hvq_ready_take_with(result, HVQ_REPLY_INTS));
	}
	PG_RETURN_BYTEA_P(hvq_int_result(result, HVQ_REPLY_INTS));
}
