/*
 * pqfn_client.h: the driver's exchanges with the hvquill functions, for the
 * protocol test and the long-value benchmark.  Every call goes through
 * libpq's fast-path interface PQfn with the driver's conventions:
 *   - the functions are found by "SELECT oid FROM pg_proc WHERE proname = '...'";
 *   - integer arguments travel as 4-byte integers (isint = 1);
 *   - byte-string arguments and results are raw bytes whose embedded 4-byte
 *     integers are in network byte order;
 *   - integer results are asked for with result_is_int = 1 and arrive in
 *     host order;
 *   - byte-string results are received into a buffer of exactly the size
 *     the protocol announces (PQfn writes without a bound).
 */
#ifndef PQFN_CLIENT_H
#define PQFN_CLIENT_H

#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libpq-fe.h>

#include "hvquill_wire.h"

static const char *const fn_names[HVQ_FN_COUNT] = {HVQ_FUNCTION_NAMES};

typedef struct Session
{
	PGconn	   *conn;
	int			fn[HVQ_FN_COUNT];
} Session;

static int	pqfn_died;

/* Reports a failure that makes going on pointless and ends the program. */
static inline void
die(const char *what, PGconn *conn)
{
	fprintf(stderr, "%s: %s", what, conn ? PQerrorMessage(conn) : "\n");
	pqfn_died = 1;
	exit(1);
}

static inline int32_t
get_int(const unsigned char *p)
{
	uint32_t	n;

	memcpy(&n, p, 4);
	return (int32_t) ntohl(n);
}

static inline void
put_int(unsigned char *p, int32_t v)
{
	uint32_t	n = htonl((uint32_t) v);

	memcpy(p, &n, 4);
}

static inline PQArgBlock
arg_int(int v)
{
	PQArgBlock	a;

	a.len = 4;
	a.isint = 1;
	a.u.integer = v;
	return a;
}

static inline PQArgBlock
arg_bytes(const void *p, int len)
{
	PQArgBlock	a;

	a.len = len;
	a.isint = 0;
	a.u.ptr = (int *) (uintptr_t) p;
	return a;
}

/* A call with an integer result; returns 1 on success. */
static inline int
call_int(Session *s, int fn, const PQArgBlock *args, int nargs, int *out)
{
	int			len = 0;
	int			value = 0;
	PGresult   *res = PQfn(s->conn, s->fn[fn], &value, &len, 1, args, nargs);
	int			ok = PQresultStatus(res) == PGRES_COMMAND_OK;

	PQclear(res);
	if (ok && out)
		*out = value;
	return ok;
}

/* A call with a byte-string result of at most cap bytes; returns 1 on success. */
static inline int
call_bytes(Session *s, int fn, const PQArgBlock *args, int nargs, void *buf, int *len)
{
	PGresult   *res = PQfn(s->conn, s->fn[fn], buf, len, 0, args, nargs);
	int			ok = PQresultStatus(res) == PGRES_COMMAND_OK;

	PQclear(res);
	return ok;
}

static inline void
exec_ok(Session *s, const char *sql)
{
	PGresult   *res = PQexec(s->conn, sql);

	if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
	{
		fprintf(stderr, "%s: %s", sql, PQerrorMessage(s->conn));
		PQclear(res);
		die("setup statement failed", NULL);
	}
	PQclear(res);
}

static inline Session *
open_session(void)
{
	Session    *s = calloc(1, sizeof(Session));

	s->conn = PQconnectdb("");
	if (PQstatus(s->conn) != CONNECTION_OK)
		die("connect", s->conn);
	for (int i = 0; i < HVQ_FN_COUNT; i++)
	{
		char		sql[1024];
		PGresult   *res;

		snprintf(sql, sizeof(sql), "SELECT oid FROM pg_proc WHERE proname = '%s'", fn_names[i]);
		res = PQexec(s->conn, sql);
		if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1)
		{
			fprintf(stderr, "Function \"%s\" does not exist\n", fn_names[i]);
			die("function lookup", NULL);
		}
		s->fn[i] = atoi(PQgetvalue(res, 0, 0));
		PQclear(res);
	}
	return s;
}

static inline void
close_session(Session *s)
{
	PQfinish(s->conn);
	free(s);
}

/* ---- the driver's exchanges, one function each ---- */

static inline int
stmt_alloc(Session *s)
{
	int			id = -1;

	if (!call_int(s, HVQ_FN_STMT_ALLOC, NULL, 0, &id))
		return -1;
	return id;
}

static inline void
stmt_free(Session *s, int id)
{
	PQArgBlock	a[1] = {arg_int(id)};

	call_int(s, HVQ_FN_STMT_FREE, a, 1, NULL);
}

/* Returns the kind, or -100 when the call failed; resolved may be NULL. */
static inline int
stmt_prepare(Session *s, int id, const char *sql, int n, const unsigned *types, unsigned *resolved)
{
	unsigned char *tb = malloc(4 * n + 1);
	unsigned char *out = malloc(HVQ_PREPARE_REPLY_SIZE(n));
	PQArgBlock	a[4];
	int			len = 0;
	int			kind = -100;

	for (int i = 0; i < n; i++)
		put_int(tb + 4 * i, (int32_t) types[i]);
	a[0] = arg_int(id);
	a[1] = arg_bytes(sql, (int) strlen(sql));
	a[2] = arg_int(n);
	a[3] = arg_bytes(tb, 4 * n);
	if (call_bytes(s, HVQ_FN_STMT_PREPARE, a, 4, out, &len) && len == HVQ_PREPARE_REPLY_SIZE(n))
	{
		kind = get_int(out);
		for (int i = 0; resolved && i < n; i++)
			resolved[i] = (unsigned) get_int(out + 4 + 4 * i);
	}
	free(tb);
	free(out);
	return kind;
}

/* record: a NUL-terminated parameter record, or NULL; returns 1 on success. */
static inline int
stmt_execute(Session *s, int id, const char *record, int *rows, int *ready)
{
	unsigned char out[HVQ_EXECUTE_REPLY_SIZE];
	PQArgBlock	a[2];
	int			len = 0;

	a[0] = arg_int(id);
	a[1] = record ? arg_bytes(record, (int) strlen(record) + 1) : arg_bytes("", 1);
	if (!call_bytes(s, HVQ_FN_STMT_EXECUTE, a, 2, out, &len) ||
		len != HVQ_EXECUTE_REPLY_SIZE)
		return 0;
	if (rows)
		*rows = get_int(out + HVQ_INT_SIZE * HVQ_REPLY_ROWS);
	if (ready)
		*ready = get_int(out + HVQ_INT_SIZE * HVQ_REPLY_READY);
	return 1;
}

/*
 * StmtExecute with a reply buffer of HVQ_EXECUTE_REPLY_SIZE + cap bytes, for a session where
 * hvquill.inline_result_limit is cap: the reply is the four integers and,
 * when the fourth is 1, the rows block.  Returns the reply's length, or -1
 * when the call failed.
 */
static inline int
stmt_execute_reply(Session *s, int id, const char *record, unsigned char *out)
{
	PQArgBlock	a[2];
	int			len = 0;

	a[0] = arg_int(id);
	a[1] = record ? arg_bytes(record, (int) strlen(record) + 1) : arg_bytes("", 1);
	if (!call_bytes(s, HVQ_FN_STMT_EXECUTE, a, 2, out, &len))
		return -1;
	return len;
}

static inline int
stmt_fetch(Session *s, int id, int count, int *rows, int *ready)
{
	unsigned char out[HVQ_FETCH_REPLY_SIZE];
	PQArgBlock	a[2] = {arg_int(id), arg_int(count)};
	int			len = 0;

	if (!call_bytes(s, HVQ_FN_STMT_FETCH, a, 2, out, &len) ||
		len != HVQ_FETCH_REPLY_SIZE)
		return 0;
	*rows = get_int(out + HVQ_INT_SIZE * HVQ_REPLY_ROWS);
	*ready = get_int(out + HVQ_INT_SIZE * HVQ_REPLY_READY);
	return 1;
}

static inline int
stmt_close(Session *s, int id)
{
	PQArgBlock	a[1] = {arg_int(id)};

	return call_int(s, HVQ_FN_STMT_CLOSE, a, 1, NULL);
}

static inline int
stmt_put_chunk(Session *s, int id, int param, int binary, const void *data, int len)
{
	PQArgBlock	a[4] = {arg_int(id), arg_int(param), arg_int(binary), arg_bytes(data, len)};

	return call_int(s, HVQ_FN_STMT_PUT_CHUNK, a, 4, NULL);
}

/* Returns the size of the ready description, or -1. */
static inline int
stmt_describe(Session *s, int id)
{
	PQArgBlock	a[1] = {arg_int(id)};
	int			size = -1;

	if (!call_int(s, HVQ_FN_STMT_DESCRIBE, a, 1, &size))
		return -1;
	return size;
}

/* Returns the piece size (or -1); *total gets the value's length. */
static inline int
stmt_get_chunk(Session *s, int id, int handle, int binary, int largest, int *total)
{
	unsigned char out[HVQ_CHUNK_REPLY_SIZE];
	PQArgBlock	a[4] = {arg_int(id), arg_int(handle), arg_int(binary), arg_int(largest)};
	int			len = 0;

	if (!call_bytes(s, HVQ_FN_STMT_GET_CHUNK, a, 4, out, &len) ||
		len != HVQ_CHUNK_REPLY_SIZE)
		return -1;
	*total = get_int(out + HVQ_INT_SIZE * HVQ_CHUNK_TOTAL);
	return get_int(out + HVQ_INT_SIZE * HVQ_CHUNK_PIECE);
}

/* The ready data, in a new buffer of the announced size (+1 for a NUL); NULL on failure. */
static inline unsigned char *
stmt_get_data(Session *s, int size, int *got)
{
	unsigned char *buf = malloc(size + 1);
	int			len = 0;

	if (!call_bytes(s, HVQ_FN_STMT_GET_DATA, NULL, 0, buf, &len))
	{
		free(buf);
		return NULL;
	}
	buf[len] = '\0';
	if (got)
		*got = len;
	return buf;
}

static inline int
xact_status(Session *s)
{
	int			v = -1;

	if (!call_int(s, HVQ_FN_XACT_STATUS, NULL, 0, &v))
		return -1;
	return v;
}

/* ---- reading blocks ---- */

typedef struct Value
{
	const unsigned char *p;
	int			len;
} Value;

/*
 * Splits the records of a block (after its count) into at most maxv values
 * per record, calling back per record; returns the records seen or -1 when
 * the framing is broken.
 */
static inline int
split_rows(const unsigned char *p, const unsigned char *end, Value *vals, int maxv,
		   void (*row) (int rowno, Value *vals, int nvals, void *arg), void *arg)
{
	int			rows = 0;

	while (p < end)
	{
		int			n = 0;

		if (*p++ != HVQ_ROW_START)
			return -1;
		while (p < end && *p == HVQ_VAL_START)
		{
			const unsigned char *v = ++p;

			while (p < end && *p != HVQ_VAL_END)
			{
				if (*p <= HVQ_VAL_START)
					return -1;
				p++;
			}
			if (p >= end)
				return -1;
			if (n < maxv)
			{
				vals[n].p = v;
				vals[n].len = (int) (p - v);
			}
			n++;
			p++;
		}
		if (p >= end || *p++ != HVQ_ROW_END)
			return -1;
		if (row)
			row(rows, vals, n, arg);
		rows++;
	}
	return rows;
}

static inline int
value_is(const Value *v, const char *text)
{
	return v->len == (int) strlen(text) && memcmp(v->p, text, v->len) == 0;
}

/* The chunk handle of a long value, or -1. */
static inline int
value_handle(const Value *v)
{
	char		digits[16];

	if (v->len < 2 || v->len > 12 || v->p[0] != HVQ_REMOTE)
		return -1;
	memcpy(digits, v->p + 1, v->len - 1);
	digits[v->len - 1] = '\0';
	return atoi(digits);
}

/* Reads a long value in pieces of "largest" bytes into a new buffer. */
static inline unsigned char *
read_long_value(Session *s, int id, int handle, int binary, int largest, long *len)
{
	long		cap = 1 << 20;
	unsigned char *buf = malloc(cap);
	long		have = 0;
	int			total = -1;

	for (;;)
	{
		int			t = 0;
		int			n = stmt_get_chunk(s, id, handle, binary, largest, &t);
		unsigned char *piece;
		int			got = 0;

		if (n < 0 || (total >= 0 && t != total))
		{
			free(buf);
			return NULL;
		}
		total = t;
		if (n == 0)
			break;
		piece = stmt_get_data(s, n, &got);
		if (piece == NULL || got != n)
		{
			free(piece);
			free(buf);
			return NULL;
		}
		while (have + n > cap)
			cap *= 2;
		buf = realloc(buf, cap);
		memcpy(buf + have, piece, n);
		have += n;
		free(piece);
	}
	if (have != total)
	{
		free(buf);
		return NULL;
	}
	*len = have;
	return buf;
}

#endif							/* PQFN_CLIENT_H */
