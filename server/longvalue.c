/*-------------------------------------------------------------------------
 *
 * longvalue.c
 *	  Long values: kept by the statement whose rows hold them, read in
 *	  pieces with StmtGetChunk.
 *
 * A long value belongs to the rows it was found in: it can be read until
 * those rows are released, which happens when the statement fetches its
 * next batch from a portal, is executed or prepared again, closes its
 * cursor, or is freed.  The rows of a result kept outside a transaction
 * block are released one block later: the block before the current one
 * stays readable, since blocks end where the server's byte bound falls and
 * a rowset the client fills may begin in one block and end in the next.
 * Handles grow for the whole life of a statement, so a stale handle is
 * refused instead of reading another value.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/memutils.h"

#include "hvquill.h"

/* Keep a copy of a value; returns its chunk handle. */
int32
hvq_long_value_add(HvqStatement *stmt, const char *data, Size len, bool isBytea)
{
	HvqLongValue *lv;

	if (stmt->longBase + (int64) stmt->nlongs >= PG_INT32_MAX)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("statement %d has used up its chunk handles", stmt->id),
				 errhint("Free the statement and allocate a new one.")));
	if (stmt->longCxt == NULL)
		stmt->longCxt = AllocSetContextCreate(stmt->cxt, "hvquill long values",
											  ALLOCSET_DEFAULT_SIZES);
	if (stmt->nlongs == stmt->longCap)
	{
		int			cap = stmt->longCap == 0 ? 16 : stmt->longCap * 2;

		if (stmt->longs == NULL)
			stmt->longs = MemoryContextAlloc(stmt->longCxt, sizeof(HvqLongValue *) * cap);
		else
			stmt->longs = repalloc(stmt->longs, sizeof(HvqLongValue *) * cap);
		stmt->longCap = cap;
	}
	lv = MemoryContextAllocZero(stmt->longCxt, sizeof(HvqLongValue));
	lv->data = MemoryContextAlloc(stmt->longCxt, Max(len, 1));
	memcpy(lv->data, data, len);
	lv->len = len;
	lv->isBytea = isBytea;
	lv->mode = -1;
	stmt->longs[stmt->nlongs] = lv;
	return stmt->longBase + stmt->nlongs++;
}

/* Forget the long values of the rows handed out so far. */
void
hvq_long_values_release(HvqStatement *stmt)
{
	stmt->longBase += stmt->nlongs;
	stmt->nlongs = 0;
	stmt->longCap = 0;
	stmt->longs = NULL;
	if (stmt->longCxt != NULL)
		MemoryContextReset(stmt->longCxt);
	stmt->prevNlongs = 0;
	stmt->prevLongs = NULL;
	if (stmt->prevLongCxt != NULL)
		MemoryContextReset(stmt->prevLongCxt);
}

/*
 * A new block of kept rows is about to be handed out: the long values of
 * the block before the current one go, those of the current one stay
 * readable as the previous block's.  The two memory contexts swap roles.
 */
void
hvq_long_values_retire(HvqStatement *stmt)
{
	MemoryContext emptied = stmt->prevLongCxt;

	if (emptied != NULL)
		MemoryContextReset(emptied);
	stmt->prevLongCxt = stmt->longCxt;
	stmt->prevLongs = stmt->longs;
	stmt->prevNlongs = stmt->nlongs;
	stmt->prevBase = stmt->longBase;
	stmt->longCxt = emptied;
	stmt->longBase += stmt->nlongs;
	stmt->nlongs = 0;
	stmt->longCap = 0;
	stmt->longs = NULL;
}

/* The long value a handle names, or NULL when its rows were released. */
static HvqLongValue *
find_long_value(HvqStatement *stmt, int32 handle)
{
	if (handle >= stmt->longBase && handle - stmt->longBase < stmt->nlongs)
		return stmt->longs[handle - stmt->longBase];
	if (handle >= stmt->prevBase && handle - stmt->prevBase < stmt->prevNlongs)
		return stmt->prevLongs[handle - stmt->prevBase];
	return NULL;
}

/* Next n bytes of a bytea value's escape form. */
static void
escape_piece(HvqLongValue *lv, char *out, Size n)
{
	const unsigned char *raw = (const unsigned char *) lv->data;

	while (n > 0)
	{
		unsigned char c;

		if (lv->pendPos < lv->pendLen)
		{
			*out++ = lv->pend[lv->pendPos++];
			n--;
			continue;
		}
		c = raw[lv->rawPos++];
		lv->pendPos = 0;
		if (c == '\\')
		{
			lv->pend[0] = lv->pend[1] = '\\';
			lv->pendLen = 2;
		}
		else if (c < 0x20 || c > 0x7e)
		{
			lv->pend[0] = '\\';
			lv->pend[1] = '0' + (c >> 6);
			lv->pend[2] = '0' + ((c >> 3) & 7);
			lv->pend[3] = '0' + (c & 7);
			lv->pendLen = 4;
		}
		else
		{
			lv->pend[0] = (char) c;
			lv->pendLen = 1;
		}
	}
}

PG_FUNCTION_INFO_V1(hvquill_stmt_get_chunk);

/*
 * StmtGetChunk(id, handle, binary, largest) -> piece size, total length
 *
 * Ready data: the next piece of the value, at most "largest" bytes; a piece
 * of 0 bytes means the value is exhausted.  Text values come in the client
 * encoding either way; a bytea value comes as raw bytes with the binary
 * flag and in the escape form without it.
 */
Datum
hvquill_stmt_get_chunk(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	int32		handle = hvq_arg_int(fcinfo, 1);
	int32		binary = hvq_arg_int(fcinfo, 2);
	int32		largest = hvq_arg_int(fcinfo, 3);
	HvqStatement *stmt;
	HvqLongValue *lv;
	int			mode = (binary != 0) ? 1 : 0;
	Size		n;
	HvqBuffer  *buf;
	int32		result[HVQ_CHUNK_REPLY_INTS];

	hvq_enter();
	stmt = hvq_statement(id);
	lv = find_long_value(stmt, handle);
	if (lv == NULL)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("chunk handle %d is not known to statement %d", handle, id),
				 errdetail("A long value can be read until its statement fetches its next batch, is executed again, closes its cursor or is freed.")));
	if (largest < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("largest piece size %d is negative", largest)));

	if (lv->mode == -1)
	{
		lv->mode = mode;
		if (lv->isBytea && mode == 0)
		{
			lv->total = hvq_bytea_escaped_length(lv->data, lv->len);
			if (lv->total > (Size) PG_INT32_MAX)
				ereport(ERROR,
						(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						 errmsg("bytea value is too long to be read as text"),
						 errhint("Read it as binary data.")));
		}
		else
			lv->total = lv->len;
	}
	else if (lv->isBytea && lv->mode != mode)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("long value %d is being read as %s and cannot be read as %s",
						handle, lv->mode ? "binary data" : "text",
						mode ? "binary data" : "text")));

	n = Min((Size) largest, lv->total - lv->pos);
	hvq_ready_begin();
	buf = hvq_ready_buffer();
	hvq_buf_reserve(buf, n);
	if (lv->isBytea && lv->mode == 0)
		escape_piece(lv, buf->data + buf->len, n);
	else
		memcpy(buf->data + buf->len, lv->data + lv->pos, n);
	buf->len += n;
	lv->pos += n;
	(void) hvq_ready_finish();

	result[HVQ_CHUNK_PIECE] = (int32) n;
	result[HVQ_CHUNK_TOTAL] = (int32) lv->total;
	PG_RETURN_BYTEA_P(hvq_int_result(result, HVQ_CHUNK_REPLY_INTS));
}
