/*-------------------------------------------------------------------------
 *
 * rows.c
 *	  A DestReceiver that formats rows straight into a rows block.
 *
 * The executor hands each row to receiveSlot, which writes it as a framed
 * record into the block: no SPI tuple table is built and copied.  A value
 * goes into the block as the column type's text output in the client
 * encoding (bytea in the escape form), unless it is longer than
 * hvquill.long_value_threshold or could not be framed safely; then it is
 * kept as a long value of the statement and the block holds 0x06 and its
 * decimal chunk handle.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "access/tupdesc.h"
#include "catalog/pg_type.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include "hvquill.h"

/*
 * Values longer than this (in bytes of the client encoding, or of the
 * escaped text for bytea) are left on the server and read in pieces with
 * StmtGetChunk.  Measured over loopback TCP (test/longvalue_bench.c, table
 * in README.md): a chunk read costs two round trips per piece, about
 * 20-35 us, while inline bytes cost 3-6 ns each more than chunked ones, so
 * a value read in one piece breaks even at 16-32 kB, one read in 4 kB
 * pieces not below 1 MB, and each LAN round trip moves the break-even up.
 * At 64 kB, values applications commonly read in small pieces come with
 * their rows; larger ones, where unread columns and huge rows blocks cost
 * most, go by chunks at little or no loss.
 */
int			hvq_long_value_threshold = HVQ_DEFAULT_LONG_VALUE_THRESHOLD;

/*
 * Outside a transaction block, rows past this many bytes of a result are
 * kept in a tuple store and handed out in blocks of about this size; 0 (the
 * default) puts the whole result in one block.  The store keeps up to
 * work_mem in memory and the rest in a temporary file, so the backend's
 * memory stays bounded whatever the result's size.
 */
int			hvq_result_batch_size = 0;

typedef struct RowsColumn
{
	bool		isBytea;
	FmgrInfo	finfo;
} RowsColumn;

typedef struct RowsReceiver
{
	DestReceiver pub;
	HvqStatement *stmt;
	HvqBuffer  *buf;
	MemoryContext cxt;			/* column information */
	MemoryContext rowCxt;		/* reset after every row */
	int			ncols;
	RowsColumn *cols;
	uint64		rows;			/* rows formatted */
	Size		start;			/* length of buf before the first row */
	Size		keepAfter;		/* 0, or the bytes of rows after which the
								 * rest go to the statement's kept store */
	int			operation;
	TupleDesc	desc;
	bool		keepAll;		/* every row also goes to the kept store,
								 * which can then be read at any position */
	DestReceiver *keeper;		/* puts rows into the kept store, once made */
	uint64		kept;			/* rows kept */
} RowsReceiver;

/*
 * Money's own output follows lc_monetary ("$1,234.56"), which no client can
 * read as a number; it travels as the plain number it is ("1234.56").
 */
static Datum
money_as_number(PG_FUNCTION_ARGS)
{
	return DirectFunctionCall1(numeric_out,
							   DirectFunctionCall1(cash_numeric, PG_GETARG_DATUM(0)));
}

static void
rows_startup(DestReceiver *self, int operation, TupleDesc desc)
{
	RowsReceiver *r = (RowsReceiver *) self;

	r->operation = operation;
	r->desc = desc;
	r->ncols = desc->natts;
	r->cols = MemoryContextAllocZero(r->cxt, sizeof(RowsColumn) * Max(desc->natts, 1));
	for (int i = 0; i < desc->natts; i++)
	{
		Form_pg_attribute attr = TupleDescAttr(desc, i);
		Oid			output;
		bool		isVarlena;

		if (getBaseType(attr->atttypid) == BYTEAOID)
		{
			r->cols[i].isBytea = true;
			continue;
		}
		if (getBaseType(attr->atttypid) == CASHOID)
		{
			FmgrInfo   *finfo = &r->cols[i].finfo;

			MemSet(finfo, 0, sizeof(FmgrInfo));
			finfo->fn_addr = money_as_number;
			finfo->fn_oid = InvalidOid;
			finfo->fn_nargs = 1;
			finfo->fn_strict = true;
			finfo->fn_mcxt = r->cxt;
			continue;
		}
		getTypeOutputInfo(attr->atttypid, &output, &isVarlena);
		fmgr_info_cxt(output, &r->cols[i].finfo, r->cxt);
	}
}

static void
append_remote(RowsReceiver *r, const char *data, Size len, bool isBytea)
{
	int32		handle = hvq_long_value_add(r->stmt, data, len, isBytea);
	char		digits[16];
	int			n = snprintf(digits, sizeof(digits), "%d", handle);

	hvq_buf_reserve(r->buf, n + 3);
	hvq_buf_append_byte(r->buf, HVQ_VAL_START);
	hvq_buf_append_byte(r->buf, HVQ_REMOTE);
	hvq_buf_append(r->buf, digits, n);
	hvq_buf_append_byte(r->buf, HVQ_VAL_END);
}

/*
 * Start keeping rows: a tuple store in the statement's store context that
 * outlives the transaction, filled (with values detoasted, as they must be
 * readable after it) by the server's own tuple store receiver.
 */
static void
keep_begin(RowsReceiver *r)
{
	HvqStatement *stmt = r->stmt;
	MemoryContext oldcxt;

	Assert(stmt->kept == NULL);
	if (stmt->storeCxt == NULL)
		stmt->storeCxt = AllocSetContextCreate(stmt->cxt, "hvquill stored rows",
											   ALLOCSET_DEFAULT_SIZES);
	oldcxt = MemoryContextSwitchTo(stmt->storeCxt);
	stmt->kept = tuplestore_begin_heap(r->keepAll, true, work_mem);
	stmt->keptDesc = CreateTupleDescCopy(r->desc);
	MemoryContextSwitchTo(r->cxt);
	r->keeper = CreateDestReceiver(DestTuplestore);
	SetTuplestoreDestReceiverParams(r->keeper, stmt->kept, stmt->storeCxt,
									true, NULL, NULL);
	r->keeper->rStartup(r->keeper, r->operation, r->desc);
	MemoryContextSwitchTo(oldcxt);
}

/* Drop the statement's kept rows and their temporary file.  Must not fail. */
void
hvq_rows_kept_end(HvqStatement *stmt)
{
	if (stmt->kept != NULL)
	{
		Tuplestorestate *kept = stmt->kept;

		stmt->kept = NULL;
		tuplestore_end(kept);
	}
	stmt->keptDesc = NULL;
	stmt->keptRows = 0;
	stmt->keptRead = 0;
}

static bool
rows_receive(TupleTableSlot *slot, DestReceiver *self)
{
	RowsReceiver *r = (RowsReceiver *) self;
	HvqBuffer  *buf = r->buf;
	Size		threshold = (Size) hvq_long_value_threshold;
	MemoryContext oldcxt;

	if (r->keepAfter > 0 && buf->len - r->start >= r->keepAfter)
	{
		if (r->keeper == NULL)
			keep_begin(r);
		r->kept++;
		return r->keeper->receiveSlot(slot, r->keeper);
	}

	if (r->keepAll)
	{
		if (r->keeper == NULL)
			keep_begin(r);
		if (!r->keeper->receiveSlot(slot, r->keeper))
			return false;
	}

	slot_getallattrs(slot);
	oldcxt = MemoryContextSwitchTo(r->rowCxt);
	hvq_format_enter();

	hvq_buf_append_byte(buf, HVQ_ROW_START);
	for (int i = 0; i < r->ncols; i++)
	{
		Datum		value = slot->tts_values[i];

		if (slot->tts_isnull[i])
		{
			static const char null_value = HVQ_NULL;

			hvq_buf_append_value(buf, &null_value, 1);
		}
		else if (r->cols[i].isBytea)
		{
			bytea	   *b = DatumGetByteaPP(value);
			const char *raw = VARDATA_ANY(b);
			Size		len = VARSIZE_ANY_EXHDR(b);

			if (hvq_bytea_escaped_length(raw, len) > threshold)
				append_remote(r, raw, len, true);
			else
			{
				hvq_buf_append_byte(buf, HVQ_VAL_START);
				hvq_bytea_escape_into(buf, raw, len);
				hvq_buf_append_byte(buf, HVQ_VAL_END);
			}
		}
		else
		{
			char	   *text = OutputFunctionCall(&r->cols[i].finfo, value);
			int			len;
			char	   *out = hvq_to_client(text, (int) strlen(text), &len);

			if ((Size) len > threshold || hvq_needs_remote(out, len))
				append_remote(r, out, len, false);
			else
				hvq_buf_append_value(buf, out, len);
		}
	}
	hvq_buf_append_byte(buf, HVQ_ROW_END);

	hvq_format_leave();
	MemoryContextSwitchTo(oldcxt);
	MemoryContextReset(r->rowCxt);
	r->rows++;
	return true;
}

static void
rows_shutdown(DestReceiver *self)
{
	RowsReceiver *r = (RowsReceiver *) self;

	if (r->keeper != NULL)
		r->keeper->rShutdown(r->keeper);
}

static void
rows_destroy(DestReceiver *self)
{
}

/*
 * A receiver appending to buf, keeping long values in stmt.  It and its
 * working memory live in the current memory context.
 */
DestReceiver *
hvq_rows_receiver(HvqStatement *stmt, HvqBuffer *buf)
{
	RowsReceiver *r = palloc0(sizeof(RowsReceiver));

	r->pub.receiveSlot = rows_receive;
	r->pub.rStartup = rows_startup;
	r->pub.rShutdown = rows_shutdown;
	r->pub.rDestroy = rows_destroy;
	r->pub.mydest = DestNone;
	r->stmt = stmt;
	r->buf = buf;
	r->start = buf->len;
	r->cxt = CurrentMemoryContext;
	r->rowCxt = AllocSetContextCreate(CurrentMemoryContext, "hvquill row",
									  ALLOCSET_DEFAULT_SIZES);
	return (DestReceiver *) r;
}

/*
 * Once the rows formatted take "bytes" bytes, further rows go to the
 * statement's kept store (which must be empty) instead of the block.
 */
void
hvq_rows_keep_after(DestReceiver *self, Size bytes)
{
	((RowsReceiver *) self)->keepAfter = bytes;
}

/*
 * As hvq_rows_keep_after, and every row (those formatted into the block
 * too) also goes to a kept store that can be read at any position.
 */
void
hvq_rows_keep_all(DestReceiver *self, Size bytes)
{
	((RowsReceiver *) self)->keepAfter = bytes;
	((RowsReceiver *) self)->keepAll = true;
}

/* Rows formatted into the block */
uint64
hvq_rows_received(DestReceiver *self)
{
	return ((RowsReceiver *) self)->rows;
}

/* Rows put into the kept store after the block was full */
uint64
hvq_rows_kept(DestReceiver *self)
{
	return ((RowsReceiver *) self)->kept;
}
