-- A Chrome/Edge "History" database: the browser's own urls table, 10001 visible pages with
-- non-ASCII titles (one more than the reader takes), and the rows the reader must leave out.
-- Built by the sqlite3 tool at build time.
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('version', '67'), ('last_compatible_version', '16');
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
-- Page n (1..10001) was last visited n seconds after 2025-12-27 08:00:00 UTC, in microseconds
-- since 1601: 13411296000000000 + n * 1000000. Page 10001 is the newest, page 1 the oldest.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001)
INSERT INTO urls(url, title, visit_count, typed_count, last_visit_time, hidden)
  SELECT 'https://example.test/page/' || i, 'Café Straße 東京 ' || i, i % 7, i % 3,
         13411296000000000 + i * 1000000, 0 FROM n;
-- Left out: hidden, an empty URL, a NULL URL (all newer than every visible page).
INSERT INTO urls(url, title, visit_count, typed_count, last_visit_time, hidden) VALUES
  ('https://hidden.test/', 'hidden', 1, 0, 13411296000000000 + 20000 * 1000000, 1),
  ('', 'empty url', 1, 0, 13411296000000000 + 20001 * 1000000, 0),
  (NULL, 'null url', 1, 0, 13411296000000000 + 20002 * 1000000, 0);
-- A NULL title on the oldest page the reader still takes (page 1 is past its limit).
UPDATE urls SET title = NULL WHERE url = 'https://example.test/page/2';
