/*-------------------------------------------------------------------------
 *
 * delayed.c
 *	  Delayed parameter data, collected by StmtPutChunk.
 *
 * Delayed data is collected per parameter until the next StmtExecute, which
 * uses it (successfully or not) and drops it.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/memutils.h"

#include "hvquill.h"

/* Drop the delayed data of every parameter. */
void
hvq_delayed_clear(HvqStatement *stmt)
{
	stmt->delayed = NULL;
	if (stmt->delayCxt != NULL)
		MemoryContextReset(stmt->delayCxt);
}

PG_FUNCTION_INFO_V1(hvquill_stmt_put_chunk);

/*
 * StmtPutChunk(id, parameter number, binary, bytes)
 *
 * Appends to the delayed value of a parameter, for the next StmtExecute
 * whose record marks that parameter with 0x06.  Binary data is the raw
 * value of a bytea parameter; for any other type it is read as text, like
 * data sent without the flag.  The pieces of one value are all binary or
 * all text.
 */
Datum
hvquill_stmt_put_chunk(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	int32		paramno = hvq_arg_int(fcinfo, 1);
	bool		binary = hvq_arg_int(fcinfo, 2) != 0;
	bytea	   *data = hvq_arg_bytea(fcinfo, 3);
	HvqStatement *stmt;
	HvqDelayed *d;

	hvq_enter();
	stmt = hvq_prepared_statement(id);
	if (paramno < 1 || paramno > stmt->nparams)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("statement %d has no parameter %d", id, paramno),
				 errdetail("It has %d parameters.", stmt->nparams)));

	if (stmt->delayCxt == NULL)
		stmt->delayCxt = AllocSetContextCreate(stmt->cxt, "hvquill delayed data",
											   ALLOCSET_DEFAULT_SIZES);
	if (stmt->delayed == NULL)
		stmt->delayed = MemoryContextAllocZero(stmt->delayCxt,
											   sizeof(HvqDelayed) * stmt->nparams);
	d = &stmt->delayed[paramno - 1];
	if (!d->present)
	{
		hvq_buf_init(&d->buf, stmt->delayCxt,
					 Max(VARSIZE_ANY_EXHDR(data), 1024));
		d->binary = binary;
		d->present = true;
	}
	else if (d->binary != binary)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("parameter %d of statement %d was sent as %s; a piece of %s cannot follow",
						paramno, id, d->binary ? "binary data" : "text",
						binary ? "binary data" : "text")));
	hvq_buf_append(&d->buf, VARDATA_ANY(data), VARSIZE_ANY_EXHDR(data));
	PG_RETURN_INT32(0);
}
