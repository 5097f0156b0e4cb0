/*-------------------------------------------------------------------------
 *
 * session.c
 *	  Session state: the statement table, the ready data and StmtGetData,
 *	  the guard against nested calls, and reading function arguments.
 *
 * One HvqSession per backend, created on first use in its own memory
 * context under TopMemoryContext.  Statements live in a hash table keyed by
 * their id.  Calls that produce data for the client (StmtExecute,
 * StmtFetch, StmtDescribe, StmtGetChunk) build it in a fresh "ready data"
 * context; StmtGetData hands that context over to the caller's memory
 * context, so the block is returned without copying and freed by the
 * executor or the fast-path machinery like any other function result.
 *
 * This file is the bottom of the extension: it calls nothing above it.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include "hvquill.h"

/* The ready buffer is made at most this large before anything is put in it. */
#define HVQ_READY_PRESIZE_LIMIT ((Size) 8 * 1024 * 1024)

typedef struct HvqSession
{
	MemoryContext cxt;
	HTAB	   *statements;
	int32		nextId;
	MemoryContext readyCxt;		/* holds "ready"; NULL when nothing is built */
	HvqBuffer	ready;			/* VARHDRSZ bytes of room, then the data */
	bool		readyValid;		/* a complete block waits for StmtGetData */
	Size		readyLast;		/* size of the last block made ready */
} HvqSession;

/*
 * True while this module runs the client's SQL (analysis, execution, value
 * input and output).  That SQL may call these functions again; they refuse,
 * since they could free the statement or the ready data being worked on.
 */
static bool running = false;

static HvqSession *session = NULL;

static HvqSession *
session_get(void)
{
	MemoryContext cxt;
	HASHCTL		ctl;
	HvqSession *s;

	if (session != NULL)
		return session;

	cxt = AllocSetContextCreate(TopMemoryContext, "hvquill session",
								ALLOCSET_DEFAULT_SIZES);
	s = MemoryContextAllocZero(cxt, sizeof(HvqSession));
	s->cxt = cxt;
	ctl.keysize = sizeof(int32);
	ctl.entrysize = sizeof(HvqStatement);
	ctl.hcxt = cxt;
	s->statements = hash_create("hvquill statements", 64, &ctl,
								HASH_ELEM | HASH_BLOBS | HASH_CONTEXT);
	s->nextId = 1;
	session = s;
	return s;
}

/* A new, empty statement with the next free id. */
HvqStatement *
hvq_statement_create(void)
{
	HvqSession *s = session_get();
	HvqStatement *stmt;
	int32		id;
	bool		found;

	/* Ids are never 0 or negative; skip any still in use after a wrap. */
	for (;;)
	{
		id = s->nextId;
		s->nextId = (s->nextId == PG_INT32_MAX) ? 1 : s->nextId + 1;
		if (hash_search(s->statements, &id, HASH_FIND, NULL) == NULL)
			break;
	}

	/*
	 * The entry is made first and zeroed, so that if creating its context
	 * fails, the entry can be removed without leaving anything behind.
	 */
	stmt = hash_search(s->statements, &id, HASH_ENTER, &found);
	memset(stmt, 0, sizeof(HvqStatement));
	stmt->id = id;
	stmt->nextHandle = 1;
	stmt->longBase = 1;
	PG_TRY();
	{
		stmt->cxt = AllocSetContextCreate(s->cxt, "hvquill statement",
										  ALLOCSET_SMALL_SIZES);
	}
	PG_CATCH();
	{
		hash_search(s->statements, &id, HASH_REMOVE, NULL);
		PG_RE_THROW();
	}
	PG_END_TRY();
	return stmt;
}

/*
 * Remove the statement from the table and free its memory; whatever it
 * holds outside its memory context must be released first.
 */
void
hvq_statement_remove(HvqStatement *stmt)
{
	int32		id = stmt->id;

	MemoryContextDelete(stmt->cxt);
	hash_search(session->statements, &id, HASH_REMOVE, NULL);
}

/* The statement with this id, or an error naming it. */
HvqStatement *
hvq_statement(int32 id)
{
	HvqStatement *stmt = NULL;

	if (session != NULL)
		stmt = hash_search(session->statements, &id, HASH_FIND, NULL);
	if (stmt == NULL)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_PSTATEMENT),
				 errmsg("statement %d does not exist in this session", id)));
	return stmt;
}

/* The session's statement with this id, which must have been prepared. */
HvqStatement *
hvq_prepared_statement(int32 id)
{
	HvqStatement *stmt = hvq_statement(id);

	if (!stmt->prepared)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("statement %d has not been prepared", id)));
	return stmt;
}

/*
 * Start a new block of ready data.  Data that was ready and never read is
 * dropped: the ready data is always that of the last call that made some.
 */
void
hvq_ready_begin(void)
{
	HvqSession *s = session_get();

	s->readyValid = false;
	if (s->readyCxt != NULL)
	{
		MemoryContextDelete(s->readyCxt);
		s->readyCxt = NULL;
	}
	s->readyCxt = AllocSetContextCreate(s->cxt, "hvquill ready data",
										ALLOCSET_DEFAULT_SIZES);

	/*
	 * Sized for a block like the last one: the batches of a long read are of
	 * one size, and a buffer grown by doubling copies its bytes again at
	 * every step.
	 */
	hvq_buf_init(&s->ready, s->readyCxt,
				 Max(8192, Min(s->readyLast + s->readyLast / 8, HVQ_READY_PRESIZE_LIMIT)));
	s->ready.len = VARHDRSZ;
}

HvqBuffer *
hvq_ready_buffer(void)
{
	Assert(session != NULL && session->readyCxt != NULL);
	return &session->ready;
}

/* The block is complete; returns its size as announced to the client. */
int32
hvq_ready_finish(void)
{
	session->readyValid = true;
	session->readyLast = session->ready.len;
	return (int32) (session->ready.len - VARHDRSZ);
}

/*
 * The ready data, complete, as the tail of a reply that begins with the
 * given integers; the data counts as read, so a later StmtGetData finds
 * nothing ready.  The reply is built in the caller's memory context.
 */
bytea *
hvq_ready_take_with(const int32 *values, int count)
{
	Size		datalen = session->ready.len - VARHDRSZ;
	Size		total = VARHDRSZ + HVQ_INT_SIZE * count + datalen;
	bytea	   *result;

	Assert(session->readyValid);
	result = palloc(total);
	SET_VARSIZE(result, total);
	for (int i = 0; i < count; i++)
		hvq_put_int(VARDATA(result) + HVQ_INT_SIZE * i, values[i]);
	memcpy(VARDATA(result) + HVQ_INT_SIZE * count,
		   session->ready.data + VARHDRSZ, datalen);

	MemoryContextDelete(session->readyCxt);
	session->readyCxt = NULL;
	session->readyValid = false;
	return result;
}

void
hvq_enter(void)
{
	if (running)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("hvquill functions cannot be called by a statement that hvquill is running")));
}

void
hvq_running_begin(void)
{
	running = true;
}

void
hvq_running_end(void)
{
	running = false;
}

int32
hvq_arg_int(FunctionCallInfo fcinfo, int n)
{
	if (PG_ARGISNULL(n))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("argument %d must not be null", n + 1)));
	return PG_GETARG_INT32(n);
}

bytea *
hvq_arg_bytea(FunctionCallInfo fcinfo, int n)
{
	if (PG_ARGISNULL(n))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("argument %d must not be null", n + 1)));
	return PG_GETARG_BYTEA_PP(n);
}

PG_FUNCTION_INFO_V1(hvquill_stmt_get_data);

/* StmtGetData() -> the ready data, once */
Datum
hvquill_stmt_get_data(PG_FUNCTION_ARGS)
{
	bytea	   *result;

	hvq_enter();
	if (session == NULL || !session->readyValid)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("no data is ready to be read"),
				 errdetail("Data is made ready by StmtExecute, StmtFetch, StmtDescribe and StmtGetChunk, and read once.")));

	result = (bytea *) session->ready.data;
	SET_VARSIZE(result, session->ready.len);

	/*
	 * Hand the whole context to the caller's memory context: the result is
	 * freed with it, after it has been sent.
	 */
	MemoryContextSetParent(session->readyCxt, CurrentMemoryContext);
	session->readyCxt = NULL;
	session->readyValid = false;
	PG_RETURN_BYTEA_P(result);
}
