/*-------------------------------------------------------------------------
 *
 * plan.c
 *	  Running a statement's kept plan, and pointing errors into its text.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "executor/spi.h"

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
