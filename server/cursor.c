/*-------------------------------------------------------------------------
 *
 * cursor.c
 *	  Server cursors: StmtExecute inside a transaction block opens one,
 *	  StmtFetch reads it in batches, StmtClose closes it.
 *
 * A plain SELECT runs in a portal, found again by its name on every fetch:
 * portals die at the end of their transaction (or at a rollback to a
 * savepoint taken before them), and the statement must not hold a pointer
 * that outlives them.  Anything else that returns rows (INSERT ... RETURNING,
 * a SELECT with a data-modifying WITH, EXPLAIN, SHOW, ...) is run to
 * completion at execution, so that its effects happen then and its row
 * count is known, and its rows are stored and handed out in batches.
 *
 * Outside a transaction block a statement returning rows runs to completion
 * at execution; with hvquill.result_batch_size set, the rows after its first
 * block are kept in a tuple store (rows.c) and this file hands them out in
 * blocks of about that size.  Such a kept result belongs to no transaction.
 *
 * This file keeps the session's list of statements with an open cursor: the
 * transaction callbacks (xact.c) empty it when a transaction ends and hand
 * its entries to the parent or mark them lost when a subtransaction does.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include <limits.h>

#include "access/xact.h"
#include "executor/executor.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "tcop/pquery.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"

#include "hvquill.h"

/* Statements with an open cursor, linked through cursorLink */
static dlist_head open_cursors = DLIST_STATIC_INIT(open_cursors);

/* Numbers cursor names; never reused in the session */
static uint32 cursor_number = 0;

/* Whether the kept plan is a single plain SELECT that a portal can run lazily. */
static bool
runs_in_portal(HvqStatement *stmt)
{
	List	   *sources = SPI_plan_get_plan_sources(stmt->plan);
	CachedPlanSource *ps;
	Query	   *q;

	if (list_length(sources) != 1)
		return false;
	ps = (CachedPlanSource *) linitial(sources);
	if (list_length(ps->query_list) != 1)
		return false;
	q = linitial_node(Query, ps->query_list);
	return q->commandType == CMD_SELECT && q->utilityStmt == NULL &&
		!q->hasModifyingCTE;
}

/* Cursor names are unique in the session, so a stale name never finds a new portal. */
static void
cursor_name(HvqStatement *stmt)
{
	snprintf(stmt->cursorName, sizeof(stmt->cursorName), "hvquill_%d_%u",
			 stmt->id, ++cursor_number);
}

static void
cursor_register(HvqStatement *stmt, HvqCursorState state)
{
	stmt->cursor = state;
	stmt->cursorDone = false;
	stmt->cursorLost = false;
	stmt->cursorSubid = GetCurrentSubTransactionId();
	dlist_push_tail(&open_cursors, &stmt->cursorLink);
}

/*
 * Open the statement's cursor; returns the rows the execution affected
 * (those of a statement run to completion, 0 for a portal).
 */
uint64
hvq_cursor_open(HvqStatement *stmt, ParamListInfo params)
{
	if (runs_in_portal(stmt))
	{
		cursor_name(stmt);
		if (SPI_connect() != SPI_OK_CONNECT)
			elog(ERROR, "SPI_connect failed");
		if (SPI_cursor_open_with_paramlist(stmt->cursorName, stmt->plan,
										   params, false) == NULL)
			elog(ERROR, "SPI_cursor_open failed: %s",
				 SPI_result_code_string(SPI_result));
		SPI_finish();
		cursor_register(stmt, HVQ_CURSOR_PORTAL);
		return 0;
	}
	else
	{
		DestReceiver *dest;
		uint64		processed;

		if (stmt->storeCxt == NULL)
			stmt->storeCxt = AllocSetContextCreate(stmt->cxt, "hvquill stored rows",
												   ALLOCSET_DEFAULT_SIZES);
		else
		{
			/* rows of an opening that failed */
			MemoryContextReset(stmt->storeCxt);
		}
		hvq_buf_init(&stmt->store, stmt->storeCxt, 8192);
		dest = hvq_rows_receiver(stmt, &stmt->store);
		processed = hvq_run_plan(stmt, params, dest);
		stmt->storePos = 0;
		stmt->storeRows = (int64) hvq_rows_received(dest);
		stmt->storeTotal = stmt->storeRows;
		cursor_name(stmt);
		cursor_register(stmt, HVQ_CURSOR_STORED);
		return processed;
	}
}

/*
 * The rows of the statement's last execution after its first block were
 * kept (stmt->kept), "handedOut" rows having gone in that block; StmtFetch
 * hands out the rest.  A scrollable statement's store holds the block's rows
 * too: its read position moves past them.  No transaction owns the store.
 */
void
hvq_cursor_keep(HvqStatement *stmt, uint64 handedOut)
{
	Assert(stmt->cursor == HVQ_CURSOR_NONE && stmt->kept != NULL);
	stmt->cursor = HVQ_CURSOR_KEPT;
	stmt->cursorDone = false;
	stmt->cursorLost = false;
	stmt->keptRows = tuplestore_tuple_count(stmt->kept);
	stmt->keptRead = 0;
	if (stmt->scrollable && handedOut > 0)
	{
		tuplestore_skiptuples(stmt->kept, (int64) handedOut, true);
		stmt->keptRead = (int64) handedOut;
	}
}

/* Free the rows a stored or kept cursor holds; must not fail. */
static void
drop_stored_rows(HvqStatement *stmt)
{
	hvq_rows_kept_end(stmt);
	if (stmt->storeCxt != NULL)
		MemoryContextReset(stmt->storeCxt);
	stmt->store.data = NULL;
	stmt->store.len = stmt->store.cap = 0;
	stmt->storePos = 0;
	stmt->storeRows = 0;
	stmt->storeTotal = 0;
}

/*
 * Drop the bookkeeping of the statement's cursor (its portal, if any, is
 * gone or dropped by the caller).  Must not fail: the transaction callback
 * calls it.
 */
void
hvq_cursor_forget(HvqStatement *stmt)
{
	if (stmt->cursor == HVQ_CURSOR_NONE)
		return;
	if (stmt->cursor != HVQ_CURSOR_KEPT)
		dlist_delete(&stmt->cursorLink);
	stmt->cursor = HVQ_CURSOR_NONE;
	stmt->cursorName[0] = '\0';
	stmt->cursorDone = false;
	stmt->cursorLost = false;
	drop_stored_rows(stmt);
}

/*
 * The subtransaction that opened the cursor was rolled back: its portal is
 * gone, and stored rows must not outlive the changes that made them.  The
 * next fetch reports the loss.  Must not fail.
 */
void
hvq_cursor_lost(HvqStatement *stmt)
{
	stmt->cursorLost = true;
	stmt->cursorDone = true;
	drop_stored_rows(stmt);
	hvq_long_values_release(stmt);
}

/*
 * The transaction ended: its portals are gone, and so are the cursors that
 * were stored for it.  Called from the transaction callback, so it must not
 * fail.
 */
void
hvq_forget_cursors(void)
{
	dlist_mutable_iter iter;

	dlist_foreach_modify(iter, &open_cursors)
	{
		HvqStatement *stmt = dlist_container(HvqStatement, cursorLink, iter.cur);

		hvq_cursor_forget(stmt);
	}
}

/*
 * A subtransaction ended.  Cursors it opened pass to its parent when it
 * commits; when it is rolled back they are lost, like its portals, and so
 * are the rows stored for them, which came from changes now undone.  Called
 * from the subtransaction callback, so it must not fail.
 */
void
hvq_subxact_cursors(bool commit, SubTransactionId mySubid,
					SubTransactionId parentSubid)
{
	dlist_iter	iter;

	dlist_foreach(iter, &open_cursors)
	{
		HvqStatement *stmt = dlist_container(HvqStatement, cursorLink, iter.cur);

		if (stmt->cursorSubid != mySubid)
			continue;
		if (commit)
			stmt->cursorSubid = parentSubid;
		else
			hvq_cursor_lost(stmt);
	}
}

/* Close the statement's cursor, if it has one, and release its rows. */
void
hvq_cursor_close(HvqStatement *stmt)
{
	if (stmt->cursor == HVQ_CURSOR_NONE)
	{
		/* rows kept by an execution that failed */
		if (stmt->kept != NULL)
			drop_stored_rows(stmt);
		return;
	}
	if (stmt->cursor == HVQ_CURSOR_PORTAL)
	{
		Portal		portal = SPI_cursor_find(stmt->cursorName);

		if (portal != NULL)
			SPI_cursor_close(portal);
	}
	hvq_cursor_forget(stmt);
	hvq_long_values_release(stmt);
}

/*
 * Step over up to "count" stored rows (0 = all) from "p"; returns where the
 * next row starts and sets "*rows" to the rows stepped over.
 */
static const char *
skip_stored_rows(HvqStatement *stmt, const char *p, int64 count, int64 *rows)
{
	const char *end = stmt->store.data + stmt->store.len;
	int64		n = 0;

	/* values never hold the byte 0x02, so it always ends a row */
	while (p < end && (count == 0 || n < count))
	{
		p = memchr(p, HVQ_ROW_END, end - p);
		if (p == NULL)
			elog(ERROR, "stored rows of statement %d are damaged", stmt->id);
		p++;
		n++;
	}
	*rows = n;
	return p;
}

/* Append up to "count" stored rows (0 = all); returns how many. */
static int64
fetch_stored(HvqStatement *stmt, HvqBuffer *buf, int32 count)
{
	const char *start = stmt->store.data + stmt->storePos;
	int64		n;
	const char *p = skip_stored_rows(stmt, start, count, &n);

	hvq_buf_append(buf, start, p - start);
	stmt->storePos += p - start;
	stmt->storeRows -= n;
	if (stmt->storeRows <= 0)
		stmt->cursorDone = true;
	return n;
}

/*
 * Append up to "count" kept rows (0 = no limit), stopping once the block
 * holds hvquill.result_batch_size bytes of rows (always at least one row);
 * returns how many.  The store goes as soon as its last row is out.  The
 * long values of the block handed out before stay readable until the next
 * block: a rowset of the client may begin in that one.
 */
static int64
fetch_kept(HvqStatement *stmt, HvqBuffer *buf, int32 count)
{
	Size		limit = (Size) hvq_result_batch_size;
	Size		start = buf->len;
	DestReceiver *dest;
	TupleTableSlot *slot;
	int64		n = 0;

	hvq_long_values_retire(stmt);
	if (stmt->kept == NULL)
	{
		stmt->cursorDone = true;
		return 0;
	}
	dest = hvq_rows_receiver(stmt, buf);
	slot = MakeSingleTupleTableSlot(stmt->keptDesc, &TTSOpsMinimalTuple);
	dest->rStartup(dest, CMD_SELECT, stmt->keptDesc);
	hvq_running_begin();
	PG_TRY();
	{
		while ((count == 0 || n < count) &&
			   (limit == 0 || n == 0 || buf->len - start < limit) &&
			   tuplestore_gettupleslot(stmt->kept, true, false, slot))
		{
			dest->receiveSlot(slot, dest);
			n++;
		}
	}
	PG_FINALLY();
	{
		hvq_format_leave();
		hvq_running_end();
	}
	PG_END_TRY();
	ExecDropSingleTupleTableSlot(slot);
	stmt->keptRead += n;
	if (stmt->keptRead >= stmt->keptRows)
	{
		stmt->cursorDone = true;
		/* a scrollable result stays until it is closed */
		if (!stmt->scrollable)
			hvq_rows_kept_end(stmt);
	}
	return n;
}

/*
 * A cursor the end of its transaction (or a rollback to an earlier savepoint)
 * closed is forgotten, and the fetch fails instead of reporting an end.
 */
static void
check_cursor_alive(HvqStatement *stmt, int32 id)
{
	if (stmt->cursorLost ||
		(stmt->cursor == HVQ_CURSOR_PORTAL && SPI_cursor_find(stmt->cursorName) == NULL))
	{
		hvq_cursor_forget(stmt);
		hvq_long_values_release(stmt);
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("the cursor of statement %d no longer exists", id),
				 errdetail("It was closed by the end of its transaction or by a rollback to a savepoint taken before it was opened.")));
	}
}

static Datum stmt_fetch(PG_FUNCTION_ARGS);

PG_FUNCTION_INFO_V1(hvquill_stmt_fetch);

Datum
hvquill_stmt_fetch(PG_FUNCTION_ARGS)
{
	return hvq_call_undoable(stmt_fetch, fcinfo);
}

/*
 * StmtFetch(id, count) -> kind, rows in the batch, size of the ready data,
 * 1 when the cursor has no more rows
 *
 * Ready data: a rows block with up to count rows (0 = all remaining).  The
 * long values of the previous batch are released (of a kept result: those
 * of the batch before it).
 */
static Datum
stmt_fetch(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	int32		count = hvq_arg_int(fcinfo, 1);
	HvqStatement *stmt;
	HvqBuffer  *buf;
	Size		countAt;
	int64		n = 0;
	int32		result[HVQ_REPLY_INTS];

	hvq_enter();
	stmt = hvq_statement(id);
	if (count < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("row count %d is negative", count)));
	if (stmt->cursor == HVQ_CURSOR_NONE)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("statement %d has no open cursor", id),
				 errdetail("A cursor is opened by executing a statement that returns rows inside a transaction block, and closed by the end of that transaction.")));

	hvq_ready_begin();
	buf = hvq_ready_buffer();
	countAt = buf->len;
	hvq_buf_append_int(buf, 0);

	check_cursor_alive(stmt, id);

	if (stmt->cursor == HVQ_CURSOR_STORED)
		n = fetch_stored(stmt, buf, count);
	else if (stmt->cursor == HVQ_CURSOR_KEPT)
		n = fetch_kept(stmt, buf, count);
	else
	{
		Portal		portal = SPI_cursor_find(stmt->cursorName);

		hvq_long_values_release(stmt);
		if (!stmt->cursorDone)
		{
			DestReceiver *dest = hvq_rows_receiver(stmt, buf);

			hvq_running_begin();
			PG_TRY();
			{
				PortalRunFetch(portal, FETCH_FORWARD,
							   count == 0 ? FETCH_ALL : (long) count, dest);
			}
			PG_FINALLY();
			{
				hvq_format_leave();
				hvq_running_end();
			}
			PG_END_TRY();
			n = (int64) hvq_rows_received(dest);
			if (count == 0 || n < count)
				stmt->cursorDone = true;
		}
	}

	hvq_put_int(buf->data + countAt, hvq_clamp_count(n));
	result[HVQ_REPLY_KIND] = stmt->kind;
	result[HVQ_REPLY_ROWS] = hvq_clamp_count(n);
	result[HVQ_REPLY_READY] = hvq_ready_finish();
	result[HVQ_REPLY_FLAG] = stmt->cursorDone ? 1 : 0;
	PG_RETURN_BYTEA_P(hvq_int_result(result, HVQ_REPLY_INTS));
}

PG_FUNCTION_INFO_V1(hvquill_stmt_close);

/*
 * StmtClose(id): closes the statement's cursor.  A cursor that is already
 * gone (its transaction ended) is no error: closing is idempotent.
 */
Datum
hvquill_stmt_close(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	HvqStatement *stmt;

	hvq_enter();
	stmt = hvq_statement(id);
	hvq_cursor_close(stmt);
	PG_RETURN_INT32(0);
}

/*
 * Move the kept store's read position back to "target" rows from its start.
 * A store that went to a temporary file is read row by row either way, so
 * the position moves from where it is, or from the start when that is
 * nearer.  A read that ran into the end leaves the store past its last row:
 * the first step back only returns to that row.
 */
static void
kept_move_back(HvqStatement *stmt, int64 target)
{
	int64		back = stmt->keptRead - target;

	if (target < back)
	{
		tuplestore_rescan(stmt->kept);
		if (target > 0)
			tuplestore_skiptuples(stmt->kept, target, true);
	}
	else
	{
		if (tuplestore_ateof(stmt->kept))
			back++;
		/* false only when it stops at the start, which is where target 0 is */
		if (!tuplestore_skiptuples(stmt->kept, back, false) && target > 0)
			elog(ERROR, "kept rows of statement %d ended before row %lld",
				 stmt->id, (long long) target);
	}
	stmt->keptRead = target;
}

/*
 * Append up to "count" rows of the kept store from row "first" (from 1) on;
 * returns how many.
 */
static int64
fetch_kept_at(HvqStatement *stmt, HvqBuffer *buf, int64 first, int32 count)
{
	int64		target = first - 1;

	if (stmt->kept == NULL)
		return 0;
	if (target < stmt->keptRead)
		kept_move_back(stmt, target);
	if (target > stmt->keptRead)
	{
		int64		skip = Min(target, stmt->keptRows) - stmt->keptRead;

		if (skip > 0)
			tuplestore_skiptuples(stmt->kept, skip, true);
		stmt->keptRead += skip;
	}
	if (target >= stmt->keptRows)
		return 0;
	return fetch_kept(stmt, buf, count);
}

/* Append up to "count" stored rows from row "first" (from 1) on; returns how many. */
static int64
fetch_stored_at(HvqStatement *stmt, HvqBuffer *buf, int64 first, int32 count)
{
	const char *start;
	const char *p;
	int64		n = 0;

	if (first > 1)
		start = skip_stored_rows(stmt, stmt->store.data, first - 1, &n);
	else
		start = stmt->store.data;
	if (count <= 0)
		return 0;
	p = skip_stored_rows(stmt, start, count, &n);
	hvq_buf_append(buf, start, p - start);
	return n;
}

/*
 * Append up to "count" rows of a scrollable portal from row "first" (from 1)
 * on (count 0: none, but the portal is run to its end so that its size is
 * known); returns how many.  *total becomes the portal's row count once it
 * has been to its end, else stays -1.
 */
static int64
fetch_portal_at(HvqStatement *stmt, HvqBuffer *buf, int64 first, int32 count,
				int64 *total)
{
	Portal		portal = SPI_cursor_find(stmt->cursorName);
	DestReceiver *dest = hvq_rows_receiver(stmt, buf);
	int64		n = 0;

	if (!(portal->cursorOptions & CURSOR_OPT_SCROLL))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("the cursor of statement %d can only scan forward", stmt->id),
				 errhint("Call StmtSetCursor before preparing the statement.")));
	hvq_long_values_release(stmt);
	hvq_running_begin();
	PG_TRY();
	{
		if (count == 0)
			PortalRunFetch(portal, FETCH_FORWARD, FETCH_ALL, None_Receiver);
		else
		{
			n = (int64) PortalRunFetch(portal, FETCH_ABSOLUTE, (long) first, dest);
			if (n == 1 && count > 1)
				n += (int64) PortalRunFetch(portal, FETCH_FORWARD, (long) count - 1, dest);
		}
	}
	PG_FINALLY();
	{
		hvq_format_leave();
		hvq_running_end();
	}
	PG_END_TRY();
	stmt->cursorDone = portal->atEnd;
	if (portal->atEnd)
		*total = (int64) portal->portalPos;
	return n;
}

static Datum stmt_fetch_at(PG_FUNCTION_ARGS);

PG_FUNCTION_INFO_V1(hvquill_stmt_fetch_at);

Datum
hvquill_stmt_fetch_at(PG_FUNCTION_ARGS)
{
	return hvq_call_undoable_sized(stmt_fetch_at, fcinfo);
}

/*
 * StmtFetchAt(id, first, count) -> size of the ready data
 *
 * For a statement made scrollable with StmtSetCursor: the ready data is the
 * position of the block's first row (from 1; the "first" asked for), the
 * result's row count (-1 while it is not known) and a rows block with up to
 * count rows from row "first" on; fewer when the result ends.  Count 0 asks
 * for the row count only.  The long values of the previous block are
 * released.
 */
static Datum
stmt_fetch_at(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	int32		first = hvq_arg_int(fcinfo, 1);
	int32		count = hvq_arg_int(fcinfo, 2);
	HvqStatement *stmt;
	HvqBuffer  *buf;
	Size		headerAt;
	int64		n = 0;
	int64		total = -1;

	hvq_enter();
	stmt = hvq_statement(id);
	if (first < 1 || count < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("row %d and count %d are out of range", first, count)));
	if (stmt->cursor == HVQ_CURSOR_NONE)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("statement %d has no open cursor", id)));
	if (!stmt->scrollable)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("statement %d is not scrollable", id),
				 errhint("Call StmtSetCursor before executing the statement.")));
	check_cursor_alive(stmt, id);

	hvq_ready_begin();
	buf = hvq_ready_buffer();
	headerAt = buf->len;
	for (int i = 0; i < HVQ_FETCH_AT_HEADER_INTS + 1; i++)
		hvq_buf_append_int(buf, 0);

	if (stmt->cursor == HVQ_CURSOR_KEPT)
	{
		total = stmt->keptRows;
		if (count > 0)
			n = fetch_kept_at(stmt, buf, first, count);
	}
	else if (stmt->cursor == HVQ_CURSOR_STORED)
	{
		total = stmt->storeTotal;
		if (count > 0)
			n = fetch_stored_at(stmt, buf, first, count);
	}
	else
		n = fetch_portal_at(stmt, buf, first, count, &total);

	hvq_put_int(buf->data + headerAt + HVQ_FETCH_AT_FIRST * HVQ_INT_SIZE, n > 0 ? first : 0);
	hvq_put_int(buf->data + headerAt + HVQ_FETCH_AT_TOTAL * HVQ_INT_SIZE,
				total < 0 ? -1 : hvq_clamp_count((uint64) total));
	hvq_put_int(buf->data + headerAt + HVQ_FETCH_AT_HEADER_INTS * HVQ_INT_SIZE,
				hvq_clamp_count((uint64) n));
	PG_RETURN_INT32(hvq_ready_finish());
}
