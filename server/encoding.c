/*-------------------------------------------------------------------------
 *
 * encoding.c
 *	  Text in the client's encoding, the framing check, the bytea escape
 *	  form, and the output settings fixed for the client.
 *
 * Values, descriptions and chunks leave the server in the session's
 * client_encoding, and parameter values and delayed data arrive in it: the
 * fast-path interface moves bytea, which the protocol never converts, so
 * the conversion is done here.  Bytea values travel in the escape form
 * (printable ASCII as itself, a backslash doubled, any other byte as a
 * backslash and three octal digits), which is plain ASCII and needs no
 * conversion.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "mb/pg_wchar.h"
#include "miscadmin.h"
#include "utils/bytea.h"

#include "hvquill.h"

/*
 * Server text to the client encoding.  Returns the input itself when no
 * conversion is needed, otherwise a new string; *outlen is its length.
 */
char *
hvq_to_client(const char *s, int len, int *outlen)
{
	char	   *out = pg_server_to_client(s, len);

	*outlen = (out == s) ? len : (int) strlen(out);
	return out;
}

/*
 * Client-encoded bytes to a NUL-terminated server string.  Invalid byte
 * sequences, and zero bytes, which no text value can hold, are errors.
 */
char *
hvq_from_client(const char *s, Size len)
{
	char	   *copy;
	char	   *out;

	if (len > 0 && memchr(s, '\0', len) != NULL)
		ereport(ERROR,
				(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
				 errmsg("text may not contain a zero byte")));
	copy = palloc(len + 1);
	memcpy(copy, s, len);
	copy[len] = '\0';
	out = pg_client_to_server(copy, (int) len);
	if (out != copy)
		pfree(copy);
	return out;
}

/* Bytes of the client encoding's longest character. */
int
hvq_client_max_char_len(void)
{
	return pg_encoding_max_length(pg_get_client_encoding());
}

/*
 * True when a value cannot travel inside a rows block as it is: it holds a
 * framing byte 0x01-0x04, is exactly the NULL byte 0x05, or begins with the
 * byte 0x06 that marks a value kept on the server.
 */
bool
hvq_needs_remote(const char *s, Size len)
{
	const unsigned char *p = (const unsigned char *) s;
	Size		i = 0;

	if (len == 0)
		return false;
	if (p[0] == HVQ_REMOTE || (len == 1 && p[0] == HVQ_NULL))
		return true;

	/*
	 * Eight bytes at a time: a word holds a byte below 0x06 exactly when (w -
	 * 0x06..06) & ~w & 0x80..80 is not zero.  Text output holds no zero byte,
	 * so such a byte is one of the framing bytes 0x01-0x05; the byte-wise
	 * loop decides the rest and the remaining tail.
	 */
	for (; i + 8 <= len; i += 8)
	{
		uint64		w;

		memcpy(&w, p + i, 8);
		if (((w - UINT64CONST(0x0606060606060606)) & ~w &
			 UINT64CONST(0x8080808080808080)) != 0)
			break;
	}
	for (; i < len; i++)
	{
		if (p[i] >= HVQ_ROW_START && p[i] <= HVQ_VAL_END)
			return true;
	}
	return false;
}

/* Length of the escape form of these bytes. */
Size
hvq_bytea_escaped_length(const char *raw, Size len)
{
	const unsigned char *p = (const unsigned char *) raw;
	Size		n = 0;

	for (Size i = 0; i < len; i++)
	{
		if (p[i] == '\\')
			n += 2;
		else if (p[i] < 0x20 || p[i] > 0x7e)
			n += 4;
		else
			n += 1;
	}
	return n;
}

/* Append the escape form of these bytes. */
void
hvq_bytea_escape_into(HvqBuffer *buf, const char *raw, Size len)
{
	const unsigned char *p = (const unsigned char *) raw;
	char	   *out;

	hvq_buf_reserve(buf, hvq_bytea_escaped_length(raw, len));
	out = buf->data + buf->len;
	for (Size i = 0; i < len; i++)
	{
		unsigned char c = p[i];

		if (c == '\\')
		{
			*out++ = '\\';
			*out++ = '\\';
		}
		else if (c < 0x20 || c > 0x7e)
		{
			*out++ = '\\';
			*out++ = '0' + (c >> 6);
			*out++ = '0' + ((c >> 3) & 7);
			*out++ = '0' + (c & 7);
		}
		else
			*out++ = (char) c;
	}
	buf->len = out - buf->data;
}

/*
 * The client reads dates and times in the ISO form and bytea in the escape
 * form whatever the session's settings.  Only the output style is switched
 * (the session's day/month order for reading dates stays), and only while
 * values are being formatted, so that casts and functions inside the
 * statement still see the session's own settings.  hvq_format_leave is
 * idempotent; callers run it again on their error path.
 */
static bool format_active = false;
static int	saved_date_style;
static int	saved_bytea_output;

void
hvq_format_enter(void)
{
	if (format_active)
		return;
	saved_date_style = DateStyle;
	saved_bytea_output = bytea_output;
	DateStyle = USE_ISO_DATES;
	bytea_output = BYTEA_OUTPUT_ESCAPE;
	format_active = true;
}

void
hvq_format_leave(void)
{
	if (!format_active)
		return;
	DateStyle = saved_date_style;
	bytea_output = saved_bytea_output;
	format_active = false;
}
