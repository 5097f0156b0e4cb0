/*-------------------------------------------------------------------------
 *
 * buffer.c
 *	  Growable byte buffers and 4-byte integers in network byte order.
 *
 * Rows blocks can be large (the whole result of a statement run outside a
 * transaction block), so a buffer grows by doubling and refuses to pass the
 * allocation limit with an error the client can act on, rather than the
 * generic "invalid memory alloc request size".
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include <arpa/inet.h>

#include "utils/memutils.h"

#include "hvquill.h"

void
hvq_buf_init(HvqBuffer *buf, MemoryContext cxt, Size initial)
{
	buf->cxt = cxt;
	buf->data = MemoryContextAlloc(cxt, initial);
	buf->len = 0;
	buf->cap = initial;
}

/* Make room for "more" further bytes, which do not fit now. */
void
hvq_buf_grow(HvqBuffer *buf, Size more)
{
	Size		need;
	Size		cap;

	need = buf->len + more;
	if (more >= MaxAllocSize || need >= MaxAllocSize)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("data block would exceed the limit of %zu bytes",
						(Size) MaxAllocSize - 1)));
	cap = buf->cap;
	while (cap < need)
		cap = (cap >= MaxAllocSize / 2) ? MaxAllocSize - 1 : cap * 2;
	buf->data = repalloc(buf->data, cap);
	buf->cap = cap;
}

void
hvq_buf_append(HvqBuffer *buf, const char *data, Size len)
{
	hvq_buf_reserve(buf, len);
	memcpy(buf->data + buf->len, data, len);
	buf->len += len;
}

void
hvq_buf_append_int(HvqBuffer *buf, int32 value)
{
	hvq_buf_reserve(buf, 4);
	hvq_put_int(buf->data + buf->len, value);
	buf->len += 4;
}

void
hvq_put_int(char *dest, int32 value)
{
	uint32		n = htonl((uint32) value);

	memcpy(dest, &n, 4);
}

int32
hvq_get_int(const char *src)
{
	uint32		n;

	memcpy(&n, src, 4);
	return (int32) ntohl(n);
}

/* A bytea holding the given integers in network byte order. */
bytea *
hvq_int_result(const int32 *values, int count)
{
	bytea	   *result = palloc(VARHDRSZ + 4 * count);

	SET_VARSIZE(result, VARHDRSZ + 4 * count);
	for (int i = 0; i < count; i++)
		hvq_put_int(VARDATA(result) + 4 * i, values[i]);
	return result;
}

/* Row counts travel as 4-byte integers; larger counts are reported as the largest one. */
int32
hvq_clamp_count(uint64 n)
{
	return (n > (uint64) PG_INT32_MAX) ? PG_INT32_MAX : (int32) n;
}
