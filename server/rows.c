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
#include "executor/tuptable.h"
#include "fmgr.h"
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
	uint64		rows;
} RowsReceiver;

static void
rows_startup(DestReceiver *self, int operation, TupleDesc desc)
{
	RowsReceiver *r = (RowsReceiver *) self;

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

static bool
rows_receive(TupleTableSlot *slot, DestReceiver *self)
{
	RowsReceiver *r = (RowsReceiver *) self;
	HvqBuffer  *buf = r->buf;
	Size		threshold = (Size) hvq_long_value_threshold;
	MemoryContext oldcxt;

	slot_getallattrs(slot);
	oldcxt = MemoryContextSwitchTo(r->rowCxt);
	hvq_format_enter();

	hvq_buf_append_byte(buf, HVQ_ROW_START);
	for (int i = 0; i < r->ncols; i++)
	{
		Datum		value = slot->tts_values[i];

		if (slot->tts_isnull[i])
		{
			hvq_buf_reserve(buf, 3);
			hvq_buf_append_byte(buf, HVQ_VAL_START);
			hvq_buf_append_byte(buf, HVQ_NULL);
			hvq_buf_append_byte(buf, HVQ_VAL_END);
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
			{
				hvq_buf_reserve(buf, len + 2);
				hvq_buf_append_byte(buf, HVQ_VAL_START);
				hvq_buf_append(buf, out, len);
				hvq_buf_append_byte(buf, HVQ_VAL_END);
			}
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
	r->cxt = CurrentMemoryContext;
	r->rowCxt = AllocSetContextCreate(CurrentMemoryContext, "hvquill row",
									  ALLOCSET_DEFAULT_SIZES);
	return (DestReceiver *) r;
}

uint64
hvq_rows_received(DestReceiver *self)
{
	return ((RowsReceiver *) self)->rows;
}
