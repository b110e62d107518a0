// Reads a table written by the export with DuckDB and prints what the test
// compares with the tree, one tab-separated line each:
//   totals  rows, files' size, files' allocated, distinct hard-link groups,
//           names in a group, folders, rows with a uid, rows with a gid
//   groups  row groups, compression codecs
//   ext     extension, files, bytes (one line per extension)
//   row     every column, ordered by path
// Arguments: the folder holding node_modules, then the table's path.
const path = require('path');
const [moduleDir, table] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(moduleDir, 'node_modules', '@duckdb', 'node-api'));

const quoted = "'" + table.replaceAll("'", "''") + "'";

async function lines(connection, tag, sql) {
  const reader = await connection.runAndReadAll(sql);
  for (const row of reader.getRows()) {
    console.log([tag, ...row.map((v) => (v === null ? 'NULL' : String(v)))].join('\t'));
  }
}

async function main() {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  await lines(connection, 'totals', `SELECT count(*), sum(size) FILTER (WHERE NOT is_folder),
      sum(allocated) FILTER (WHERE NOT is_folder), count(DISTINCT hardlink_group), count(hardlink_group),
      count(*) FILTER (WHERE is_folder), count(uid), count(gid) FROM ${quoted}`);
  await lines(connection, 'groups', `SELECT count(DISTINCT row_group_id), string_agg(DISTINCT compression, ',')
      FROM parquet_metadata(${quoted})`);
  await lines(connection, 'ext', `SELECT extension, count(*), sum(size) FROM ${quoted}
      WHERE NOT is_folder GROUP BY extension ORDER BY extension`);
  await lines(connection, 'row', `SELECT path, parent_path, name, extension, size, allocated, mtime, uid, gid,
      is_folder, hardlink_group, host, scan_time FROM ${quoted} ORDER BY path`);
}

main().catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
