/*-------------------------------------------------------------------------
 *
 * plan.c
 *	  Running a statement's kept plan, pointing errors into its text, and
 *	  telling when its columns changed.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "executor/spi.h"
#include "utils/plancache.h"

#include "hvquill.h"

/*
 * Syntax errors point into the client's text: report them as positions in
 * an internal query, so that the message shows the statement and where in
 * it the error is.
 */
void
hvq_query_error_callback(void *arg)
{
	const char *query = (const char *) arg;
	int			pos = geterrposition();

	if (pos > 0)
	{
		errposition(0);
		internalerrposition(pos);
		internalerrquery(query);
	}
}

/*
 * Run the statement's kept plan to completion, its rows (if any) going to
 * dest; returns the rows it processed.
 */
uint64
hvq_run_plan(HvqStatement *stmt, ParamListInfo params, DestReceiver *dest)
{
	SPIExecuteOptions opts;
	int			ret;
	uint64		processed;

	memset(&opts, 0, sizeof(opts));
	opts.params = params;
	opts.read_only = false;
	opts.dest = dest;
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
	PG_TRY();
	{
		ret = SPI_execute_plan_extended(stmt->plan, &opts);
	}
	PG_CATCH();
	{
		hvq_format_leave();
		PG_RE_THROW();
	}
	PG_END_TRY();
	if (ret < 0)
		elog(ERROR, "SPI_execute_plan_extended failed: %s",
			 SPI_result_code_string(ret));
	processed = SPI_processed;
	SPI_finish();
	return processed;
}

/*
 * Whether two result descriptions differ in what a client reads by column
 * number: the count, or a column's name, type or type modifier.
 */
static bool
same_columns(TupleDesc a, TupleDesc b)
{
	if (a->natts != b->natts)
		return false;
	for (int i = 0; i < a->natts; i++)
	{
		Form_pg_attribute x = TupleDescAttr(a, i);
		Form_pg_attribute y = TupleDescAttr(b, i);

		if (x->atttypid != y->atttypid || x->atttypmod != y->atttypmod ||
			strcmp(NameStr(x->attname), NameStr(y->attname)) != 0)
			return false;
	}
	return true;
}

/*
 * Whether the columns of the statement's plan, as last revalidated, differ
 * from those StmtDescribe last handed out.  The plan cache analyses a kept
 * plan again when a table it reads changes, and a "SELECT *" then returns
 * the table's columns of today: a client still holding the old description
 * would read each value under the wrong column.  False when no description
 * was handed out since the statement was prepared.
 */
bool
hvq_result_reshaped(HvqStatement *stmt)
{
	CachedPlanSource *ps;

	if (stmt->described == NULL || stmt->plan == NULL)
		return false;
	ps = linitial(SPI_plan_get_plan_sources(stmt->plan));
	return ps->resultDesc == NULL || !same_columns(stmt->described, ps->resultDesc);
}
