/*-------------------------------------------------------------------------
 *
 * hvquill.h
 *	  Session state and shared routines of the hvquill server extension.
 *
 * The client driver parses no SQL.  It allocates statements here, prepares
 * and executes them, and reads their rows, descriptions and long values over
 * the fast-path function interface.  Everything a session holds (statements,
 * the data ready for the next GetData call, open cursors, long values,
 * delayed parameter data) lives in one memory context under
 * TopMemoryContext, survives transaction ends, and goes away with the
 * backend.
 *
 * The contract with the client (function names, statement kinds, framing
 * bytes, reply layouts) is hvquill_wire.h, shared with the driver.
 *
 * The files call each other in one direction only; from the bottom up:
 *	 buffer, encoding, session, classify, plan, longvalue, delayed, rows,
 *	 params, cursor, statement, execute, describe, xact, hvquill.
 * A file calls only files before it in that order.
 *
 *-------------------------------------------------------------------------
 */
#ifndef HVQUILL_H
#define HVQUILL_H

#include "postgres.h"

#include "executor/spi.h"
#include "fmgr.h"
#include "lib/ilist.h"
#include "nodes/params.h"
#include "tcop/dest.h"
#include "utils/tuplestore.h"

#include "hvquill_wire.h"

/* Growable byte buffer in a fixed memory context. */
typedef struct HvqBuffer
{
	char	   *data;
	Size		len;
	Size		cap;
	MemoryContext cxt;
} HvqBuffer;

/*
 * A value too long for the rows block, or one holding framing bytes, kept
 * here until its rows are released.  Text values are stored in the client
 * encoding; bytea values as their raw bytes, escaped on the fly when read as
 * text.
 */
typedef struct HvqLongValue
{
	char	   *data;
	Size		len;			/* bytes in data */
	bool		isBytea;
	int			mode;			/* -1 unread, 0 text, 1 binary */
	Size		total;			/* length in the chosen representation */
	Size		pos;			/* bytes of that representation handed out */
	Size		rawPos;			/* bytea read as text: next raw byte */
	char		pend[4];		/* bytea read as text: escape being emitted */
	int			pendLen;
	int			pendPos;
} HvqLongValue;

/* Delayed parameter data collected by StmtPutChunk. */
typedef struct HvqDelayed
{
	bool		present;
	bool		binary;
	HvqBuffer	buf;
} HvqDelayed;

/*
 * Parameter types, shared with the parser hook of a kept plan.  While the
 * statement is first analysed the hook lets the parser infer unspecified
 * types; afterwards (fixed) it hands the resolved types to any re-analysis
 * the plan cache does.  Lives in the statement's context, which outlives
 * the plan.
 */
typedef struct HvqParamTypes
{
	Oid		   *types;
	int			ntypes;
	bool		fixed;
} HvqParamTypes;

typedef enum HvqCursorState
{
	HVQ_CURSOR_NONE = 0,
	HVQ_CURSOR_PORTAL,			/* rows come from a portal */
	HVQ_CURSOR_STORED,			/* rows were produced at execution and are
								 * handed out in batches */
	HVQ_CURSOR_KEPT				/* outside a transaction block: the rows after
								 * the execution's block, kept in "kept";
								 * survives transaction ends */
} HvqCursorState;

typedef struct HvqStatement
{
	int32		id;				/* hash key; must be first */
	MemoryContext cxt;			/* everything below that outlives a call */
	MemoryContext prepCxt;		/* what one preparation made */
	MemoryContext longCxt;		/* long values of the rows handed out */
	MemoryContext delayCxt;		/* delayed parameter data */

	/* what StmtPrepare produced */
	bool		prepared;
	int32		kind;
	char	   *text;			/* SQL text, server encoding */
	SPIPlanPtr	plan;			/* kept plan of a single statement, or NULL */
	TupleDesc	described;		/* result columns StmtDescribe last handed
								 * out, in prepCxt; NULL before */
	bool		multi;			/* several statements: run as one script */
	HvqParamTypes *ptypes;
	int			nparams;
	Oid		   *typinput;
	Oid		   *typioparam;
	Oid		   *basetype;

	/* open cursor */
	HvqCursorState cursor;
	char		cursorName[NAMEDATALEN];
	bool		cursorDone;
	bool		cursorLost;		/* its (sub)transaction was rolled back */
	SubTransactionId cursorSubid;	/* subtransaction that opened it */
	dlist_node	cursorLink;		/* in the session's list of open cursors */
	MemoryContext storeCxt;		/* HVQ_CURSOR_STORED: the rows */
	HvqBuffer	store;
	Size		storePos;
	int64		storeRows;		/* rows not yet handed out */
	int64		storeTotal;		/* rows stored */
	Tuplestorestate *kept;		/* rows kept beyond the execution's block, or
								 * NULL; in storeCxt, files outlive the
								 * transaction */
	TupleDesc	keptDesc;		/* their description, in storeCxt */
	int64		keptRows;		/* rows in "kept" */
	int64		keptRead;		/* rows of "kept" before its read position */

	/*
	 * StmtSetCursor: results can be read at any position (StmtFetchAt).  A
	 * plan made while it is set can scroll; outside a transaction block the
	 * kept store holds every row of the result and stays until closed.
	 */
	bool		scrollable;

	/* long values: handle h is longs[h - longBase] */
	HvqLongValue **longs;
	int			nlongs;
	int			longCap;
	int32		longBase;
	int32		nextHandle;

	/*
	 * Long values of the block of kept rows handed out before the current one
	 * (handles prevBase ...), in prevLongCxt: a rowset the client fills may
	 * begin in that block.
	 */
	MemoryContext prevLongCxt;
	HvqLongValue **prevLongs;
	int			prevNlongs;
	int32		prevBase;

	/* delayed parameter data, one slot per parameter, or NULL */
	HvqDelayed *delayed;
} HvqStatement;

/* Default of hvquill.long_value_threshold: 64 kB */
#define HVQ_DEFAULT_LONG_VALUE_THRESHOLD 65536

/* buffer.c: byte buffers and integers in network order */
extern void hvq_buf_init(HvqBuffer *buf, MemoryContext cxt, Size initial);
extern void hvq_buf_grow(HvqBuffer *buf, Size more);
extern void hvq_buf_append(HvqBuffer *buf, const char *data, Size len);
extern void hvq_buf_append_int(HvqBuffer *buf, int32 value);

/* Make room for "more" further bytes. */
static inline void
hvq_buf_reserve(HvqBuffer *buf, Size more)
{
	if (more > buf->cap - buf->len)
		hvq_buf_grow(buf, more);
}

/* One byte: on the path of every framed value, so inline. */
static inline void
hvq_buf_append_byte(HvqBuffer *buf, char c)
{
	if (buf->len >= buf->cap)
		hvq_buf_reserve(buf, 1);
	buf->data[buf->len++] = c;
}

/* A framed value: the value-start byte, the bytes, the value-end byte. */
static inline void
hvq_buf_append_value(HvqBuffer *buf, const char *data, Size len)
{
	char	   *p;

	hvq_buf_reserve(buf, len + 2);
	p = buf->data + buf->len;
	p[0] = HVQ_VAL_START;
	memcpy(p + 1, data, len);
	p[len + 1] = HVQ_VAL_END;
	buf->len += len + 2;
}
extern void hvq_put_int(char *dest, int32 value);
extern int32 hvq_get_int(const char *src);
extern bytea *hvq_int_result(const int32 *values, int count);
extern int32 hvq_clamp_count(uint64 n);

/* encoding.c: client encoding and fixed text formats */
extern char *hvq_to_client(const char *s, int len, int *outlen);
extern char *hvq_from_client(const char *s, Size len);
extern int	hvq_client_max_char_len(void);
extern bool hvq_needs_remote(const char *s, Size len);
extern Size hvq_bytea_escaped_length(const char *raw, Size len);
extern void hvq_bytea_escape_into(HvqBuffer *buf, const char *raw, Size len);
extern void hvq_format_enter(void);
extern void hvq_format_leave(void);

/* session.c: statement table, ready data, nested-call guard, arguments */
extern HvqStatement *hvq_statement_create(void);
extern void hvq_statement_remove(HvqStatement *stmt);
extern HvqStatement *hvq_statement(int32 id);
extern HvqStatement *hvq_prepared_statement(int32 id);
extern void hvq_ready_begin(void);
extern HvqBuffer *hvq_ready_buffer(void);
extern int32 hvq_ready_finish(void);
extern bytea *hvq_ready_take_with(const int32 *values, int count);
extern void hvq_enter(void);
extern void hvq_running_begin(void);
extern void hvq_running_end(void);
extern int32 hvq_arg_int(FunctionCallInfo fcinfo, int n);
extern bytea *hvq_arg_bytea(FunctionCallInfo fcinfo, int n);

/* rollback.c: statement-level rollback */
extern bool hvq_statement_rollback;
extern ErrorData *hvq_run_in_subtransaction(void (*fn) (void *), void *arg);
extern Datum hvq_call_undoable(PGFunction body, FunctionCallInfo fcinfo);
extern Datum hvq_call_undoable_sized(PGFunction body, FunctionCallInfo fcinfo);

/* classify.c: statement kinds */
extern int	hvq_classify(Node *node, bool *returnsRows);

/* plan.c: running kept plans */
extern uint64 hvq_run_plan(HvqStatement *stmt, ParamListInfo params,
						   DestReceiver *dest);
extern void hvq_query_error_callback(void *arg);
extern bool hvq_result_reshaped(HvqStatement *stmt);

/* longvalue.c: long values */
extern int32 hvq_long_value_add(HvqStatement *stmt, const char *data, Size len,
								bool isBytea);
extern void hvq_long_values_release(HvqStatement *stmt);
extern void hvq_long_values_retire(HvqStatement *stmt);

/* delayed.c: delayed parameter data */
extern void hvq_delayed_clear(HvqStatement *stmt);

/* rows.c: formatting rows straight into a rows block, keeping the rest */
extern int	hvq_long_value_threshold;
extern int	hvq_result_batch_size;
extern DestReceiver *hvq_rows_receiver(HvqStatement *stmt, HvqBuffer *buf);
extern void hvq_rows_keep_after(DestReceiver *self, Size bytes);
extern void hvq_rows_keep_all(DestReceiver *self, Size bytes);
extern uint64 hvq_rows_received(DestReceiver *self);
extern uint64 hvq_rows_kept(DestReceiver *self);
extern void hvq_rows_kept_end(HvqStatement *stmt);

/* params.c: parameter records */
extern ParamListInfo hvq_build_params(HvqStatement *stmt, const char *record,
									  Size len);

/* cursor.c: server cursors and the session's list of them */
extern uint64 hvq_cursor_open(HvqStatement *stmt, ParamListInfo params);
extern void hvq_cursor_keep(HvqStatement *stmt, uint64 handedOut);
extern void hvq_cursor_close(HvqStatement *stmt);
extern void hvq_cursor_forget(HvqStatement *stmt);
extern void hvq_cursor_lost(HvqStatement *stmt);
extern void hvq_forget_cursors(void);
extern void hvq_subxact_cursors(bool commit, SubTransactionId mySubid,
								SubTransactionId parentSubid);

/* statement.c: allocation, preparation, freeing */
extern void hvq_statement_reset(HvqStatement *stmt);

/* execute.c: execution */
extern int	hvq_inline_result_limit;

/* xact.c: transaction state */
extern void hvq_xact_callbacks_register(void);

#endif							/* HVQUILL_H */
