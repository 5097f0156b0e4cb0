/*-------------------------------------------------------------------------
 *
 * statement.c
 *	  A statement's life: StmtAlloc, StmtPrepare and StmtFree.
 *
 * A single statement is analysed once by StmtPrepare and kept as an SPI
 * plan (SPI_keepplan); every execution runs that plan, and the plan cache
 * re-analyses it only when something it depends on changes.  A text that
 * holds several statements cannot be analysed ahead (a later statement may
 * use a table an earlier one creates), so it is kept as text and run as a
 * script, without parameters and without rows.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "access/xact.h"
#include "catalog/pg_type.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "parser/parse_param.h"
#include "tcop/tcopprot.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/syscache.h"

#include "hvquill.h"

/*
 * Parser hook of a kept plan: infer unspecified parameter types while the
 * statement is first analysed, hand over the resolved ones afterwards.
 */
static void
hvq_parser_setup(struct ParseState *pstate, void *arg)
{
	HvqParamTypes *pt = (HvqParamTypes *) arg;

	if (pt->fixed)
		setup_parse_fixed_parameters(pstate, pt->types, pt->ntypes);
	else
		setup_parse_variable_parameters(pstate, &pt->types, &pt->ntypes);
}

/*
 * Drop everything a preparation made: the cursor, the rows' long values,
 * delayed data and the plan.  The plan goes before the preparation's
 * context, which holds its parser hook's argument.
 */
void
hvq_statement_reset(HvqStatement *stmt)
{
	hvq_cursor_close(stmt);
	hvq_long_values_release(stmt);
	hvq_delayed_clear(stmt);
	if (stmt->plan != NULL)
	{
		SPIPlanPtr	plan = stmt->plan;

		stmt->plan = NULL;
		SPI_freeplan(plan);
	}
	stmt->prepared = false;
	stmt->kind = 0;
	stmt->multi = false;
	stmt->nparams = 0;
	stmt->text = NULL;
	stmt->ptypes = NULL;
	stmt->typinput = NULL;
	stmt->typioparam = NULL;
	stmt->basetype = NULL;
	stmt->described = NULL;
	if (stmt->prepCxt != NULL)
		MemoryContextReset(stmt->prepCxt);
}

/* Analyse a single statement into a kept plan; resolves stmt->ptypes. */
static void
plan_single(HvqStatement *stmt, int nparams)
{
	HvqParamTypes *pt = stmt->ptypes;
	SPIPrepareOptions opts;
	SPIPlanPtr	plan;
	bool		unresolved = false;

	memset(&opts, 0, sizeof(opts));
	opts.parserSetup = hvq_parser_setup;
	opts.parserSetupArg = pt;
	opts.parseMode = RAW_PARSE_DEFAULT;
	opts.cursorOptions = CURSOR_OPT_PARALLEL_OK |
		(stmt->scrollable ? CURSOR_OPT_SCROLL : CURSOR_OPT_NO_SCROLL);

	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
	plan = SPI_prepare_extended(stmt->text, &opts);
	if (plan == NULL)
		elog(ERROR, "SPI_prepare_extended failed: %s",
			 SPI_result_code_string(SPI_result));

	if (pt->ntypes > nparams)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_PARAMETER),
				 errmsg_plural("the statement refers to parameter $%d, but %d parameter was given",
							   "the statement refers to parameter $%d, but %d parameters were given",
							   nparams, pt->ntypes, nparams)));

	/*
	 * A parameter whose type the statement does not determine (one that is
	 * never used, or only compared with NULL) is taken as text, and the
	 * statement analysed again with that type fixed, so that plan and values
	 * always agree.
	 */
	for (int i = 0; i < nparams; i++)
	{
		if (pt->types[i] == InvalidOid || pt->types[i] == UNKNOWNOID)
		{
			pt->types[i] = TEXTOID;
			unresolved = true;
		}
	}
	pt->ntypes = nparams;
	pt->fixed = true;
	if (unresolved)
	{
		SPI_freeplan(plan);
		plan = SPI_prepare_extended(stmt->text, &opts);
		if (plan == NULL)
			elog(ERROR, "SPI_prepare_extended failed: %s",
				 SPI_result_code_string(SPI_result));
	}

	if (SPI_keepplan(plan) != 0)
		elog(ERROR, "SPI_keepplan failed");
	stmt->plan = plan;
	SPI_finish();
}

/*
 * A client types a parameter as double precision when the application bound
 * a floating-point number, but no cast turns one into money (nor into a few
 * other types an untyped literal would fit).  When analysing the statement
 * with such parameters fails for lack of a cast or operator, it is analysed
 * once more with them unspecified, as if they were literals, so the server
 * infers their types from where they stand.  The first attempt runs in a
 * subtransaction, so that its failure leaves nothing behind.
 */
static bool
is_float(Oid type)
{
	return type == FLOAT4OID || type == FLOAT8OID;
}

typedef struct PlanCall
{
	HvqStatement *stmt;
	int			nparams;
} PlanCall;

static void
run_plan_single(void *arg)
{
	PlanCall   *call = (PlanCall *) arg;

	plan_single(call->stmt, call->nparams);
}

static void
plan_single_or_infer_floats(HvqStatement *stmt, int nparams)
{
	HvqParamTypes *pt = stmt->ptypes;
	PlanCall	call = {stmt, nparams};
	Oid		   *given;
	ErrorData  *edata;
	bool		anyFloat = false;
	bool		infer = false;

	for (int i = 0; i < nparams; i++)
		anyFloat |= is_float(pt->types[i]);
	if (!anyFloat)
	{
		plan_single(stmt, nparams);
		return;
	}

	given = palloc(sizeof(Oid) * nparams);
	memcpy(given, pt->types, sizeof(Oid) * nparams);
	edata = hvq_run_in_subtransaction(run_plan_single, &call);
	if (edata != NULL)
	{
		if (edata->sqlerrcode != ERRCODE_DATATYPE_MISMATCH &&
			edata->sqlerrcode != ERRCODE_UNDEFINED_FUNCTION &&
			edata->sqlerrcode != ERRCODE_CANNOT_COERCE)
			ReThrowError(edata);
		FreeErrorData(edata);
		infer = true;
	}

	if (infer)
	{
		for (int i = 0; i < nparams; i++)
			pt->types[i] = is_float(given[i]) ? InvalidOid : given[i];
		pt->ntypes = nparams;
		pt->fixed = false;
		plan_single(stmt, nparams);
	}
	pfree(given);
}

PG_FUNCTION_INFO_V1(hvquill_stmt_alloc);

/* StmtAlloc() -> new statement id */
Datum
hvquill_stmt_alloc(PG_FUNCTION_ARGS)
{
	hvq_enter();
	PG_RETURN_INT32(hvq_statement_create()->id);
}

PG_FUNCTION_INFO_V1(hvquill_stmt_free);

/* StmtFree(id): closes the statement's cursor and frees all it holds. */
Datum
hvquill_stmt_free(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	HvqStatement *stmt;

	hvq_enter();
	stmt = hvq_statement(id);
	hvq_statement_reset(stmt);
	hvq_statement_remove(stmt);
	PG_RETURN_INT32(0);
}

PG_FUNCTION_INFO_V1(hvquill_stmt_set_cursor);

/*
 * StmtSetCursor(id, options) -> 0
 *
 * HVQ_CURSOR_SCROLLABLE in options: the statement's results can be read at
 * any position with StmtFetchAt.  Cursors inside a transaction block follow
 * it from the next StmtPrepare, results outside one from the next
 * StmtExecute.  The setting stays with the statement until changed.
 */
Datum
hvquill_stmt_set_cursor(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	int32		options = hvq_arg_int(fcinfo, 1);
	HvqStatement *stmt;

	hvq_enter();
	stmt = hvq_statement(id);
	if ((options & ~HVQ_CURSOR_SCROLLABLE) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("cursor options %d are not known", options)));
	stmt->scrollable = (options & HVQ_CURSOR_SCROLLABLE) != 0;
	PG_RETURN_INT32(0);
}

static int	prepare_text(HvqStatement *stmt, const char *sql, int nparams,
						 bytea *typesArg);

static Datum stmt_prepare(PG_FUNCTION_ARGS);

PG_FUNCTION_INFO_V1(hvquill_stmt_prepare);

Datum
hvquill_stmt_prepare(PG_FUNCTION_ARGS)
{
	return hvq_call_undoable(stmt_prepare, fcinfo);
}

/*
 * StmtPrepare(id, text, n, types) -> kind, then the n resolved type OIDs
 *
 * The text is in the client encoding, without a terminating NUL, with
 * parameters $1..$n; types holds n OIDs (0 = let the server infer).
 */
static Datum
stmt_prepare(PG_FUNCTION_ARGS)
{
	int32		id = hvq_arg_int(fcinfo, 0);
	bytea	   *textArg = hvq_arg_bytea(fcinfo, 1);
	int32		nparams = hvq_arg_int(fcinfo, 2);
	bytea	   *typesArg = hvq_arg_bytea(fcinfo, 3);
	HvqStatement *stmt;
	Size		typesLen = VARSIZE_ANY_EXHDR(typesArg);
	char	   *sql;
	volatile int kind = 0;
	int32	   *result;

	hvq_enter();
	stmt = hvq_statement(id);
	if (nparams < 0 || nparams > PG_UINT16_MAX)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("parameter count %d is out of range", nparams)));
	if (typesLen != (Size) nparams * 4)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("the parameter type list holds %zu bytes, but %d parameters need %d",
						typesLen, nparams, nparams * 4)));

	sql = hvq_from_client(VARDATA_ANY(textArg), VARSIZE_ANY_EXHDR(textArg));

	/* An earlier preparation of this statement goes first. */
	hvq_statement_reset(stmt);
	hvq_running_begin();
	PG_TRY();
	{
		kind = prepare_text(stmt, sql, nparams, typesArg);
	}
	PG_FINALLY();
	{
		hvq_running_end();
	}
	PG_END_TRY();

	result = palloc(sizeof(int32) * (nparams + 1));
	result[0] = kind;
	for (int i = 0; i < nparams; i++)
		result[i + 1] = (int32) stmt->ptypes->types[i];
	PG_RETURN_BYTEA_P(hvq_int_result(result, nparams + 1));
}

/*
 * Classify and, for a single statement, plan the text; fills in the
 * statement's parameter information.  Returns the kind.
 */
static int
prepare_text(HvqStatement *stmt, const char *sql, int nparams, bytea *typesArg)
{
	List	   *raw;
	ErrorContextCallback errcb;
	int			kind;
	bool		returnsRows;
	MemoryContext oldcxt;

	if (stmt->prepCxt == NULL)
		stmt->prepCxt = AllocSetContextCreate(stmt->cxt, "hvquill prepared",
											  ALLOCSET_SMALL_SIZES);
	oldcxt = MemoryContextSwitchTo(stmt->prepCxt);
	stmt->text = pstrdup(sql);
	stmt->ptypes = palloc0(sizeof(HvqParamTypes));
	stmt->ptypes->types = palloc0(sizeof(Oid) * Max(nparams, 1));
	stmt->ptypes->ntypes = nparams;
	for (int i = 0; i < nparams; i++)
		stmt->ptypes->types[i] = (Oid) hvq_get_int(VARDATA_ANY(typesArg) + 4 * i);
	MemoryContextSwitchTo(oldcxt);
	for (int i = 0; i < nparams; i++)
	{
		Oid			type = stmt->ptypes->types[i];

		if (type != InvalidOid &&
			!SearchSysCacheExists1(TYPEOID, ObjectIdGetDatum(type)))
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("parameter %d has an unknown type OID %u", i + 1, type)));
	}

	errcb.callback = hvq_query_error_callback;
	errcb.arg = stmt->text;
	errcb.previous = error_context_stack;
	error_context_stack = &errcb;
	raw = pg_parse_query(stmt->text);
	error_context_stack = errcb.previous;

	if (list_length(raw) > 1)
	{
		ListCell   *lc;
		bool		anyXact = false,
					anyDirect = false,
					anyRows = false;

		foreach(lc, raw)
		{
			int			k = hvq_classify(((RawStmt *) lfirst(lc))->stmt, &returnsRows);

			anyRows |= returnsRows;
			anyXact |= (k == HVQ_KIND_XACT);
			anyDirect |= (k == HVQ_KIND_DIRECT);
		}
		kind = anyDirect ? HVQ_KIND_DIRECT : anyXact ? HVQ_KIND_XACT : HVQ_KIND_OTHER;

		/*
		 * A text the client sends itself may hold anything; one run here as a
		 * script has nowhere to put rows and no way to type parameters.
		 */
		if (kind == HVQ_KIND_OTHER && anyRows)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("a text holding several statements cannot return rows"),
					 errhint("Send the statement that returns rows on its own.")));
		if (kind == HVQ_KIND_OTHER && nparams > 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("a text holding several statements cannot take parameters"),
					 errhint("Send the statements one at a time.")));
		stmt->multi = (kind == HVQ_KIND_OTHER);
	}
	else if (raw == NIL)
		kind = HVQ_KIND_OTHER;	/* nothing but blanks or comments */
	else
	{
		kind = hvq_classify(((RawStmt *) linitial(raw))->stmt, &returnsRows);
		if (kind != HVQ_KIND_XACT && kind != HVQ_KIND_DIRECT)
		{
			CachedPlanSource *ps;

			plan_single_or_infer_floats(stmt, nparams);
			ps = (CachedPlanSource *) linitial(SPI_plan_get_plan_sources(stmt->plan));
			if (ps->resultDesc != NULL)
				kind = HVQ_KIND_ROWS;
			else if (kind == HVQ_KIND_ROWS)
				kind = HVQ_KIND_OTHER;
		}
	}

	/* Parameters the server never looks at (sent by the client) are text. */
	for (int i = 0; i < nparams; i++)
	{
		if (stmt->ptypes->types[i] == InvalidOid)
			stmt->ptypes->types[i] = TEXTOID;
	}
	oldcxt = MemoryContextSwitchTo(stmt->prepCxt);
	stmt->typinput = palloc(sizeof(Oid) * Max(nparams, 1));
	stmt->typioparam = palloc(sizeof(Oid) * Max(nparams, 1));
	stmt->basetype = palloc(sizeof(Oid) * Max(nparams, 1));
	MemoryContextSwitchTo(oldcxt);
	for (int i = 0; i < nparams; i++)
	{
		getTypeInputInfo(stmt->ptypes->types[i], &stmt->typinput[i],
						 &stmt->typioparam[i]);
		stmt->basetype[i] = getBaseType(stmt->ptypes->types[i]);
	}

	stmt->kind = kind;
	stmt->nparams = nparams;
	stmt->prepared = true;
	return kind;
}
