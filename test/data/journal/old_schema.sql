-- A journal as an old client left it: the base metadata columns only, no checksum table,
-- a five-column blacklist, conflicts without basePath and upload info without a checksum.
-- The version row is added by the test. phash is the path hash of the path column.
CREATE TABLE metadata(phash INTEGER(8), pathlen INTEGER, path VARCHAR(4096), inode INTEGER,
    uid INTEGER, gid INTEGER, mode INTEGER, modtime INTEGER(8), type INTEGER, md5 VARCHAR(32),
    PRIMARY KEY(phash));
CREATE TABLE downloadinfo(path VARCHAR(4096), tmpfile VARCHAR(4096), etag VARCHAR(32),
    errorcount INTEGER, PRIMARY KEY(path));
CREATE TABLE uploadinfo(path VARCHAR(4096), chunk INTEGER, transferid INTEGER,
    errorcount INTEGER, size INTEGER(8), modtime INTEGER(8), PRIMARY KEY(path));
CREATE TABLE blacklist (path VARCHAR(4096), lastTryEtag VARCHAR[32], lastTryModtime INTEGER[8],
    retrycount INTEGER, errorstring VARCHAR[4096], PRIMARY KEY(path));
CREATE TABLE conflicts(path TEXT PRIMARY KEY, baseFileId TEXT, baseEtag TEXT, baseModtime INTEGER);
CREATE TABLE version(major INTEGER(8), minor INTEGER(8), patch INTEGER(8), custom VARCHAR(256));

INSERT INTO metadata VALUES (-8079854137757171416, 1, 'A', 11, 0, 0, 0, 1700000000, 2, 'etagA');
INSERT INTO metadata VALUES (6331511688041060102, 3, 'A/B', 12, 0, 0, 0, 1700000001, 2, 'etagB');
INSERT INTO metadata VALUES (10527596406850487, 7, 'A/f.txt', 13, 0, 0, 0, 1700000002, 0, 'etagF');
INSERT INTO blacklist VALUES ('A/f.txt', 'etagF', 1700000002, 2, 'Server replied 500');
INSERT INTO uploadinfo VALUES ('A/f.txt', 3, 77, 1, 4096, 1700000002);
INSERT INTO conflicts VALUES ('A/f (conflicted copy 2023-11-14 221320).txt', 'id13', 'etagF', 1700000002);
