/*-------------------------------------------------------------------------
 *
 * classify.c
 *	  The kind of a statement, from its raw parse tree.
 *
 * The kind tells the client what a statement does and who runs it: the
 * extension runs statements that return rows, change rows or do anything
 * else a function may do; transaction control, and statements that cannot
 * run inside a transaction block or a function, the client sends itself.
 *
 *-------------------------------------------------------------------------
 */
#include "postgres.h"

#include "commands/defrem.h"
#include "nodes/parsenodes.h"

#include "hvquill.h"

static bool
option_is_set(List *options, const char *name)
{
	ListCell   *lc;

	foreach(lc, options)
	{
		DefElem    *opt = (DefElem *) lfirst(lc);

		if (strcmp(opt->defname, name) == 0)
			return opt->arg == NULL || defGetBoolean(opt);
	}
	return false;
}

/*
 * Kind of one raw statement.  *returnsRows tells whether it produces rows,
 * as far as the raw tree shows; a single statement's kind 1 comes from its
 * analysed result description instead.  COPY to or from the client is
 * refused: it would leave the connection in copy mode with no one to serve
 * it.
 */
int
hvq_classify(Node *node, bool *returnsRows)
{
	*returnsRows = false;
	switch (nodeTag(node))
	{
		case T_SelectStmt:
			*returnsRows = ((SelectStmt *) node)->intoClause == NULL;
			return *returnsRows ? HVQ_KIND_ROWS : HVQ_KIND_OTHER;
		case T_InsertStmt:
			*returnsRows = ((InsertStmt *) node)->returningList != NIL;
			return *returnsRows ? HVQ_KIND_ROWS : HVQ_KIND_INSERT;
		case T_UpdateStmt:
			*returnsRows = ((UpdateStmt *) node)->returningList != NIL;
			return *returnsRows ? HVQ_KIND_ROWS : HVQ_KIND_UPDATE;
		case T_DeleteStmt:
			*returnsRows = ((DeleteStmt *) node)->returningList != NIL;
			return *returnsRows ? HVQ_KIND_ROWS : HVQ_KIND_DELETE;
		case T_ExplainStmt:
		case T_VariableShowStmt:
			*returnsRows = true;
			return HVQ_KIND_ROWS;
		case T_FetchStmt:
			*returnsRows = !((FetchStmt *) node)->ismove;
			return *returnsRows ? HVQ_KIND_ROWS : HVQ_KIND_OTHER;
		case T_CopyStmt:
			if (((CopyStmt *) node)->filename == NULL)
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("COPY to or from the client is not supported through hvquill"),
						 errdetail("It would leave the connection waiting for copy data."),
						 errhint("Use INSERT statements, or COPY with a file on the server.")));
			return HVQ_KIND_OTHER;
		case T_TransactionStmt:
			switch (((TransactionStmt *) node)->kind)
			{
				case TRANS_STMT_COMMIT_PREPARED:
				case TRANS_STMT_ROLLBACK_PREPARED:
					return HVQ_KIND_DIRECT;
				default:
					return HVQ_KIND_XACT;
			}
		case T_VariableSetStmt:
			{
				VariableSetStmt *vs = (VariableSetStmt *) node;

				/* SET TRANSACTION ... acts on the transaction it opens */
				if (vs->kind == VAR_SET_MULTI && vs->name != NULL &&
					(strcmp(vs->name, "TRANSACTION") == 0 ||
					 strcmp(vs->name, "TRANSACTION SNAPSHOT") == 0))
					return HVQ_KIND_XACT;
				return HVQ_KIND_OTHER;
			}
		case T_VacuumStmt:
			return ((VacuumStmt *) node)->is_vacuumcmd ? HVQ_KIND_DIRECT : HVQ_KIND_OTHER;
		case T_CreatedbStmt:
		case T_DropdbStmt:
		case T_CreateTableSpaceStmt:
		case T_DropTableSpaceStmt:
		case T_AlterSystemStmt:
		case T_CreateSubscriptionStmt:
		case T_AlterSubscriptionStmt:
		case T_DropSubscriptionStmt:
			return HVQ_KIND_DIRECT;
		case T_AlterDatabaseStmt:
			{
				ListCell   *lc;

				foreach(lc, ((AlterDatabaseStmt *) node)->options)
				{
					if (strcmp(((DefElem *) lfirst(lc))->defname, "tablespace") == 0)
						return HVQ_KIND_DIRECT;
				}
				return HVQ_KIND_OTHER;
			}
		case T_IndexStmt:
			return ((IndexStmt *) node)->concurrent ? HVQ_KIND_DIRECT : HVQ_KIND_OTHER;
		case T_DropStmt:
			return ((DropStmt *) node)->concurrent ? HVQ_KIND_DIRECT : HVQ_KIND_OTHER;
		case T_ReindexStmt:
			{
				ReindexStmt *rs = (ReindexStmt *) node;

				if (rs->kind == REINDEX_OBJECT_SCHEMA ||
					rs->kind == REINDEX_OBJECT_SYSTEM ||
					rs->kind == REINDEX_OBJECT_DATABASE ||
					option_is_set(rs->params, "concurrently"))
					return HVQ_KIND_DIRECT;
				return HVQ_KIND_OTHER;
			}
		case T_ClusterStmt:
			return ((ClusterStmt *) node)->relation == NULL ? HVQ_KIND_DIRECT : HVQ_KIND_OTHER;
		case T_DiscardStmt:
			return ((DiscardStmt *) node)->target == DISCARD_ALL ? HVQ_KIND_DIRECT : HVQ_KIND_OTHER;
		case T_AlterTableStmt:
			{
				ListCell   *lc;

				foreach(lc, ((AlterTableStmt *) node)->cmds)
				{
					AlterTableCmd *cmd = (AlterTableCmd *) lfirst(lc);

					if (cmd->subtype == AT_DetachPartition &&
						cmd->def != NULL && IsA(cmd->def, PartitionCmd) &&
						((PartitionCmd *) cmd->def)->concurrent)
						return HVQ_KIND_DIRECT;
				}
				return HVQ_KIND_OTHER;
			}
		default:
			return HVQ_KIND_OTHER;
	}
}
