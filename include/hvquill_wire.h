/*-------------------------------------------------------------------------
 *
 * hvquill_wire.h
 *	  The contract between the Quillbase ODBC driver and the hvquill server
 *	  extension: the functions the driver calls over libpq's fast-path
 *	  interface, the statement kinds, the framing bytes of rows, parameter
 *	  records and column descriptions, the layout of the replies, and the
 *	  session setting that lets small results travel in StmtExecute's reply.
 *
 * The extension (C), the driver (C++) and the protocol test client (C) all
 * include this header, so it holds macros and an enum only: it defines no
 * object in the files that include it.
 *
 * Integer arguments and the results of the int4 functions are plain 4-byte
 * integers; every integer inside a byte string (a reply, a block, a type
 * list) is 4 bytes in network byte order.
 *
 *-------------------------------------------------------------------------
 */
#ifndef HVQUILL_WIRE_H
#define HVQUILL_WIRE_H

/*
 * The extension's functions, in the order the driver keeps their object ids;
 * HVQ_FUNCTION_NAMES lists their SQL names in the same order, for an array
 * initializer.
 */
enum HvqFunction
{
	HVQ_FN_STMT_ALLOC,			/* () -> int4 statement id */
	HVQ_FN_STMT_FREE,			/* (id) -> int4 0 */
	HVQ_FN_STMT_PREPARE,		/* (id, text, n, types) -> kind, n type OIDs */
	HVQ_FN_STMT_EXECUTE,		/* (id, parameter record) -> execute reply */
	HVQ_FN_STMT_PUT_CHUNK,		/* (id, parameter, binary, bytes) -> int4 0 */
	HVQ_FN_STMT_FETCH,			/* (id, rows wanted) -> fetch reply */
	HVQ_FN_STMT_CLOSE,			/* (id) -> int4 0 */
	HVQ_FN_STMT_DESCRIBE,		/* (id) -> int4 size of the ready block */
	HVQ_FN_STMT_GET_CHUNK,		/* (id, handle, binary, largest) -> chunk
								 * reply */
	HVQ_FN_STMT_GET_DATA,		/* () -> the ready data, once */
	HVQ_FN_XACT_STATUS,			/* () -> int4 1 inside a transaction block */
	/* Functions the driver uses when present and does without otherwise */
	HVQ_FN_STMT_SET_CURSOR,		/* (id, options) -> int4 0 */
	HVQ_FN_STMT_FETCH_AT,		/* (id, first, count) -> int4 size of the
								 * ready data */
	HVQ_FN_COUNT
};

/* The functions before this one must all be present */
#define HVQ_FN_REQUIRED_COUNT	HVQ_FN_STMT_SET_CURSOR

/* The extension the functions belong to; the driver calls no function outside it */
#define HVQ_EXTENSION_NAME	"hvquill"

#define HVQ_FUNCTION_NAMES \
	"ZePQsupp_StmtAlloc", \
	"ZePQsupp_StmtFree", \
	"ZePQsupp_StmtPrepare", \
	"ZePQsupp_StmtExecute", \
	"ZePQsupp_StmtPutChunk", \
	"ZePQsupp_StmtFetch", \
	"ZePQsupp_StmtClose", \
	"ZePQsupp_StmtDescribe", \
	"ZePQsupp_StmtGetChunk", \
	"ZePQsupp_StmtGetData", \
	"ZePQsupp_XactStatus", \
	"ZePQsupp_StmtSetCursor", \
	"ZePQsupp_StmtFetchAt"

/*
 * Statement kinds, the first integer of StmtPrepare's reply.  The extension
 * runs kinds 1 to 6; the driver sends kinds 7 and 8 to the server itself.
 */
#define HVQ_KIND_ROWS		1	/* returns rows */
#define HVQ_KIND_UPDATE		2
#define HVQ_KIND_INSERT		3
#define HVQ_KIND_DELETE		4
#define HVQ_KIND_OTHER		6	/* runs inside a function and a transaction */
#define HVQ_KIND_XACT		7	/* transaction control */
#define HVQ_KIND_DIRECT		8	/* cannot run in a transaction block or a
								 * function */

/*
 * Framing of rows blocks, parameter records and column descriptions: a
 * record is 0x01, its values, 0x02; a value is 0x03, its bytes, 0x04.  A
 * value that is the single byte 0x05 is NULL.  A value that begins with 0x06
 * is kept on the server: in rows, 0x06 and the decimal chunk handle of a long
 * value (read with StmtGetChunk); in a parameter record, the single byte
 * 0x06, the data having been sent with StmtPutChunk.  No other value holds a
 * byte 0x01-0x04, is exactly 0x05 or begins with 0x06.
 */
#define HVQ_ROW_START	0x01
#define HVQ_ROW_END		0x02
#define HVQ_VAL_START	0x03
#define HVQ_VAL_END		0x04
#define HVQ_NULL		0x05
#define HVQ_REMOTE		0x06

/* Bytes of an integer inside a byte string */
#define HVQ_INT_SIZE	4

/*
 * A rows block (the ready data of StmtExecute and StmtFetch) is a row count
 * and that many row records; a column description (StmtDescribe's) is a
 * column count and one record per column of HVQ_DESCRIBE_FIELDS values:
 * name, type OID, size, digits, table name, base column name, type name,
 * table schema.  A reader takes the values it knows and ignores any after
 * them.
 */
#define HVQ_BLOCK_COUNT_SIZE	HVQ_INT_SIZE
#define HVQ_DESCRIBE_FIELDS		8

/* StmtPrepare's reply: the kind, then the resolved type OID of each parameter */
#define HVQ_PREPARE_REPLY_SIZE(nparams)	(HVQ_INT_SIZE * (1 + (nparams)))

/*
 * StmtExecute's and StmtFetch's reply: four integers, by index.  The flag is
 * StmtExecute's "the rows block follows inline" (see below) and StmtFetch's
 * "the cursor has no more rows".
 */
#define HVQ_REPLY_KIND		0
#define HVQ_REPLY_ROWS		1	/* rows affected, or rows in the batch */
#define HVQ_REPLY_READY		2	/* size of the ready data */
#define HVQ_REPLY_FLAG		3
#define HVQ_REPLY_INTS		4
#define HVQ_EXECUTE_REPLY_SIZE	(HVQ_REPLY_INTS * HVQ_INT_SIZE)
#define HVQ_FETCH_REPLY_SIZE	(HVQ_REPLY_INTS * HVQ_INT_SIZE)

/*
 * Bits of StmtExecute's flag.  Without hvquill.result_batch_size
 * HVQ_EXECUTE_KEPT is never set.
 */
#define HVQ_EXECUTE_INLINE	1	/* the rows block follows the four integers */
#define HVQ_EXECUTE_KEPT	2	/* the rows block holds the first rows only;
								 * StmtFetch hands out the rest */
#define HVQ_EXECUTE_RESHAPED	4	/* the result's columns differ from those
									 * StmtDescribe last handed out: describe
									 * again before reading the rows */

/* StmtGetChunk's reply: two integers, by index */
#define HVQ_CHUNK_PIECE		0	/* bytes of the piece made ready */
#define HVQ_CHUNK_TOTAL		1	/* length of the whole value */
#define HVQ_CHUNK_REPLY_INTS	2
#define HVQ_CHUNK_REPLY_SIZE	(HVQ_CHUNK_REPLY_INTS * HVQ_INT_SIZE)

/*
 * The session setting (bytes, 0 = off, the default) under which a rows block
 * that StmtExecute makes outside a transaction block and that is no larger
 * than the setting follows the four integers of its reply, with a flag of 1.
 * The server reports the setting to the client whenever it changes, and a
 * reply never exceeds HVQ_EXECUTE_REPLY_SIZE + the setting in force when the
 * call starts.
 */
#define HVQ_INLINE_RESULT_LIMIT_SETTING	"hvquill.inline_result_limit"
#define HVQ_MAX_INLINE_RESULT_LIMIT		(1024 * 1024)

/*
 * The session setting (bytes, 0 = off, the default) under which a statement
 * returning rows outside a transaction block still runs to completion in
 * StmtExecute, but only about this many bytes of its rows come in the rows
 * block of the execution; the rest are kept on the server (in memory up to
 * work_mem, beyond it in a temporary file) and StmtExecute's flag has
 * HVQ_EXECUTE_KEPT.  StmtFetch then hands them out in rows blocks of about
 * this size (at least one row each), its flag being 1 with the last.  The
 * kept rows go when they have all been handed out, and with StmtClose,
 * another execution or preparation, StmtFree or the end of the session.
 * The long values of such a block stay readable until the block after the
 * next one is fetched (a rowset may begin in one block and end in the next).
 */
#define HVQ_RESULT_BATCH_SIZE_SETTING	"hvquill.result_batch_size"
#define HVQ_MAX_RESULT_BATCH_SIZE		(256 * 1024 * 1024)

/*
 * The setting (boolean, off by default; settable per session, role or
 * database) under which StmtPrepare, StmtExecute, StmtFetch and StmtFetchAt,
 * called inside a transaction block, each run in a subtransaction of their
 * own: a statement that fails is undone alone and the transaction goes on.
 * The call then succeeds with a failure reply instead of raising the error:
 * its first integer is HVQ_REPLY_UNDONE and one record follows with
 * HVQ_UNDONE_FIELDS values: SQLSTATE, message, detail (NULL when none),
 * hint (NULL when none), all in the client encoding, framing bytes replaced
 * by '?'.  StmtFetchAt, whose answer is an integer, answers HVQ_REPLY_UNDONE
 * and makes the failure reply its ready data.  Errors of class 40 (serialization failure, deadlock) are raised
 * as usual: they end the whole transaction, which is what a client retries.
 */
#define HVQ_STATEMENT_ROLLBACK_SETTING	"hvquill.statement_rollback"
#define HVQ_REPLY_UNDONE	(-100)
#define HVQ_UNDONE_FIELDS	4

/*
 * Scrolling, used by a driver that asks for it.  StmtSetCursor(id, options)
 * with HVQ_CURSOR_SCROLLABLE makes the statement's results readable at any
 * position: a cursor inside a transaction block from the statement's next
 * StmtPrepare on, a result outside one (with hvquill.result_batch_size set)
 * from its next StmtExecute on; such a result's kept rows then stay until
 * StmtClose, another execution, StmtFree or the end of the session, and
 * StmtFetch still hands them out in order.  Without the option nothing
 * changes.
 *
 * StmtFetchAt(id, first, count) answers with the size of its ready data:
 * HVQ_FETCH_AT_HEADER_INTS integers (the position of the block's first row,
 * from 1, or 0 for an empty block; the result's row count, or -1 while the
 * server does not know it yet) and then a rows block of up to count rows
 * from row "first" on.  Count 0 makes the server learn the row count.  A
 * result that fits in the block of its execution has no rows kept and is
 * read by the client from that block alone.
 */
#define HVQ_CURSOR_SCROLLABLE	1
#define HVQ_FETCH_AT_FIRST		0
#define HVQ_FETCH_AT_TOTAL		1
#define HVQ_FETCH_AT_HEADER_INTS	2


#endif							/* HVQUILL_WIRE_H */
