/*-------------------------------------------------------------------------
 *
 * describe.c
 *	  StmtDescribe: the column description of a statement that returns rows.
 *
 * Ready data: the column count, then one record per column of seven values:
 * name, type OID, size, digits, table name, base column name, type name,
 * the table's schema (a client that reads fewer ignores the rest).  The
 * schema lets the driver address exactly the table a column came from when
 * it writes a row back.  Names are in
 * the client encoding.  The type is the column's base type (a domain is
 * described by the type it is built on, whose text output it uses).  Sizes
 * of character types count bytes of the client encoding: characters times
 * its longest character, so that buffers sized from them hold the data.
 * Numbers the client derives itself from the type are sent as 0.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "access/tupdesc.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "nodes/primnodes.h"
#include "utils/lsyscache.h"
#include "utils/plancache.h"
#include "utils/syscache.h"

#include "hvquill.h"

static void
append_text(HvqBuffer *buf, const char *s)
{
	int			len;
	char	   *out;

	if (s == NULL)
	{
		hvq_buf_append_byte(buf, HVQ_VAL_START);
		hvq_buf_append_byte(buf, HVQ_NULL);
		hvq_buf_append_byte(buf, HVQ_VAL_END);
		return;
	}
	out = hvq_to_client(s, (int) strlen(s), &len);
	hvq_buf_reserve(buf, len + 2);
	hvq_buf_append_byte(buf, HVQ_VAL_START);
	for (int i = 0; i < len; i++)
	{
		unsigned char c = (unsigned char) out[i];

		/* a name holding a framing byte must not break the block */
		hvq_buf_append_byte(buf, (c >= HVQ_ROW_START && c <= HVQ_VAL_END) ? '?' : (char) c);
	}
	hvq_buf_append_byte(buf, HVQ_VAL_END);
}

static void
append_number(HvqBuffer *buf, int64 n)
{
	char		digits[32];

	snprintf(digits, sizeof(digits), INT64_FORMAT, n);
	append_text(buf, digits);
}

/* The type's own name (pg_type.typname), or NULL for a type that is gone. */
static char *
type_name(Oid type)
{
	HeapTuple	tup = SearchSysCache1(TYPEOID, ObjectIdGetDatum(type));
	char	   *name;

	if (!HeapTupleIsValid(tup))
		return NULL;
	name = pstrdup(NameStr(((Form_pg_type) GETSTRUCT(tup))->typname));
	ReleaseSysCache(tup);
	return name;
}

/* Size and digits of a column of this base type and type modifier. */
static void
column_size(Oid type, int32 typmod, int maxlen, int64 *size, int64 *digits)
{
	*size = 0;
	*digits = 0;
	switch (type)
	{
		case BPCHAROID:
		case VARCHAROID:
			if (typmod >= VARHDRSZ)
				*size = (int64) (typmod - VARHDRSZ) * maxlen;
			break;
		case CHAROID:
			*size = 1;
			break;
		case NAMEOID:
			*size = (int64) (NAMEDATALEN - 1) * maxlen;
			break;
		case NUMERICOID:
			if (typmod >= VARHDRSZ)
			{
				int32		tm = typmod - VARHDRSZ;
				int			scale = ((tm & 0x7ff) ^ 1024) - 1024;

				*size = (tm >> 16) & 0xffff;
				*digits = Max(scale, 0);
			}
			break;
		case TIMESTAMPOID:
		case TIMESTAMPTZOID:
		case TIMEOID:
		case TIMETZOID:
			*digits = (typmod >= 0) ? typmod : 6;
			break;
		case CASHOID:
			/* sent as a plain number: a 64-bit count of cents */
			*size = 19;
			*digits = 2;
			break;
		case BITOID:
		case VARBITOID:
			if (typmod > 0)
				*size = typmod;
			break;
		default:
			break;
	}
}

PG_FUNCTION_INFO_V1(hvquill_stmt_describe);

/* StmtDescribe(id) -> size of the ready column block */
Datum
hvquill_stmt_describe(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	HvqStatement *stmt;
	HvqBuffer  *buf;
	int			ncols = 0;

	hvq_enter();
	stmt = hvq_prepared_statement(id);

	hvq_ready_begin();
	buf = hvq_ready_buffer();
	hvq_buf_append_int(buf, 0);

	if (stmt->kind == HVQ_KIND_ROWS && stmt->plan != NULL)
	{
		CachedPlanSource *ps = linitial(SPI_plan_get_plan_sources(stmt->plan));
		List	   *volatile tlist = NIL;
		ListCell   *lc;
		TupleDesc	desc;
		TupleDesc	described;
		MemoryContext oldcxt;
		int			maxlen = hvq_client_max_char_len();
		ErrorContextCallback errcb;

		/*
		 * This revalidates the plan, so the description is that of today's
		 * tables; an error in re-analysing it points into the statement.
		 */
		errcb.callback = hvq_query_error_callback;
		errcb.arg = stmt->text;
		errcb.previous = error_context_stack;
		error_context_stack = &errcb;
		hvq_running_begin();
		PG_TRY();
		{
			tlist = CachedPlanGetTargetList(ps, NULL);
		}
		PG_FINALLY();
		{
			hvq_running_end();
		}
		PG_END_TRY();
		error_context_stack = errcb.previous;
		desc = ps->resultDesc;

		/* what the client now holds, for execution to compare against */
		oldcxt = MemoryContextSwitchTo(stmt->prepCxt);
		described = CreateTupleDescCopy(desc);
		MemoryContextSwitchTo(oldcxt);
		if (stmt->described != NULL)
			FreeTupleDesc(stmt->described);
		stmt->described = described;
		lc = list_head(tlist);
		for (int i = 0; i < desc->natts; i++)
		{
			Form_pg_attribute attr = TupleDescAttr(desc, i);
			int32		typmod = attr->atttypmod;
			Oid			type = getBaseTypeAndTypmod(attr->atttypid, &typmod);
			int64		size,
						digits;
			TargetEntry *te = NULL;
			char	   *table = NULL;
			char	   *column = NULL;
			char	   *schema = NULL;

			/* the target list's visible entries match the columns in order */
			while (lc != NULL && ((TargetEntry *) lfirst(lc))->resjunk)
				lc = lnext(tlist, lc);
			if (lc != NULL)
			{
				te = (TargetEntry *) lfirst(lc);
				lc = lnext(tlist, lc);
			}
			if (te != NULL && OidIsValid(te->resorigtbl) && te->resorigcol > 0)
			{
				table = get_rel_name(te->resorigtbl);
				if (table != NULL)
				{
					column = get_attname(te->resorigtbl, te->resorigcol, true);
					schema = get_namespace_name(get_rel_namespace(te->resorigtbl));
				}
			}

			column_size(type, typmod, maxlen, &size, &digits);
			hvq_buf_append_byte(buf, HVQ_ROW_START);
			append_text(buf, NameStr(attr->attname));
			append_number(buf, type);
			append_number(buf, size);
			append_number(buf, digits);
			append_text(buf, table);
			append_text(buf, column);
			append_text(buf, type_name(type));
			append_text(buf, schema);
			hvq_buf_append_byte(buf, HVQ_ROW_END);
			ncols++;
		}
	}
	hvq_put_int(buf->data + VARHDRSZ, ncols);
	PG_RETURN_INT32(hvq_ready_finish());
}
