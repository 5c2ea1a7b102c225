-- The MySQL tables the reporting jobs write and read. Safe to run again: nothing is dropped.

-- Quarter-hour bucket rows. zone_id stays text: the hourly roll-up writes zone 0 for one that is
-- not a number. data_hour is a DATETIME so that the roll-up's window compares times, and the
-- unpadded bucket text ("2021-1-5 9:15:00") is accepted as one.
CREATE TABLE IF NOT EXISTS wz_zu_ssp_advanced_reports_bkt (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  zone_id VARCHAR(255) NULL,
  banner_type INT NOT NULL DEFAULT 0,
  bidderid BIGINT NOT NULL DEFAULT 0,
  country VARCHAR(64) NULL,
  domain TEXT NULL,
  os VARCHAR(255) NULL,
  ip VARCHAR(64) NULL,
  user_agent TEXT NULL,
  language VARCHAR(64) NULL,
  currency VARCHAR(64) NULL,
  age INT NULL,
  gender VARCHAR(16) NULL,
  device_type INT NULL,
  device_make VARCHAR(255) NULL,
  device_model VARCHAR(255) NULL,
  page_url TEXT NULL,
  ref_url TEXT NULL,
  request_count BIGINT NOT NULL DEFAULT 0,
  response_count BIGINT NOT NULL DEFAULT 0,
  win_notice_count BIGINT NOT NULL DEFAULT 0,
  test_win_notice_count BIGINT NOT NULL DEFAULT 0,
  admin_share DECIMAL(20, 6) NOT NULL DEFAULT 0,
  total_amount DECIMAL(20, 6) NOT NULL DEFAULT 0,
  click_count BIGINT NOT NULL DEFAULT 0,
  impression_count BIGINT NOT NULL DEFAULT 0,
  data_hour DATETIME NOT NULL,
  date_created DATETIME NOT NULL,
  KEY idx_data_hour (data_hour)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- Hourly roll-up rows.
CREATE TABLE IF NOT EXISTS wz_zu_ssp_advanced_reports (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  bidderid BIGINT NOT NULL DEFAULT 0,
  banner_type INT NOT NULL DEFAULT 0,
  zone_id BIGINT NOT NULL DEFAULT 0,
  country VARCHAR(64) NOT NULL DEFAULT '',
  country_name VARCHAR(255) NOT NULL DEFAULT '',
  domain TEXT NULL,
  os VARCHAR(255) NOT NULL DEFAULT '',
  ip VARCHAR(64) NOT NULL DEFAULT '',
  user_agent TEXT NULL,
  browser VARCHAR(255) NOT NULL DEFAULT '',
  language VARCHAR(64) NOT NULL DEFAULT '',
  currency VARCHAR(64) NOT NULL DEFAULT '',
  age INT NOT NULL DEFAULT 0,
  gender VARCHAR(16) NOT NULL DEFAULT '',
  device_type INT NOT NULL DEFAULT 0,
  device_make VARCHAR(255) NOT NULL DEFAULT '',
  device_model VARCHAR(255) NOT NULL DEFAULT '',
  page_url TEXT NULL,
  ref_url TEXT NULL,
  request_count BIGINT NOT NULL DEFAULT 0,
  response_count BIGINT NOT NULL DEFAULT 0,
  win_notice_count BIGINT NOT NULL DEFAULT 0,
  test_win_notice_count BIGINT NOT NULL DEFAULT 0,
  click_count BIGINT NOT NULL DEFAULT 0,
  impression_count BIGINT NOT NULL DEFAULT 0,
  total_amount DECIMAL(20, 6) NOT NULL DEFAULT 0,
  admin_share DECIMAL(20, 6) NOT NULL DEFAULT 0,
  date_time DATETIME NOT NULL,
  date_created DATETIME NOT NULL,
  KEY idx_date_time (date_time)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- Hourly VAST event counts.
CREATE TABLE IF NOT EXISTS wz_dsp_video_report (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  zone_id BIGINT NOT NULL DEFAULT 0,
  exchange_id BIGINT NOT NULL DEFAULT 0,
  `datetime` DATETIME NOT NULL,
  event VARCHAR(255) NOT NULL DEFAULT '',
  `count` BIGINT NOT NULL DEFAULT 0,
  KEY idx_datetime (`datetime`)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- Report periods the jobs finished: a quarter-hour of bucket rows, an hour of VAST counts, an
-- hourly roll-up. A period's rows and its row here are committed together, and the key keeps
-- two runs from writing one period twice.
CREATE TABLE IF NOT EXISTS wz_ssp_job_periods (
  job VARCHAR(64) NOT NULL,
  period_start DATETIME NOT NULL,
  finished_at DATETIME NOT NULL,
  PRIMARY KEY (job, period_start)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- Country names by ISO 3166-1 code, only read by the roll-up.
CREATE TABLE IF NOT EXISTS wz_country (
  id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(255) NOT NULL,
  country_code CHAR(2) NOT NULL,
  iso_countycode_alpha3 CHAR(3) NOT NULL,
  UNIQUE KEY uniq_country_code (country_code),
  KEY idx_alpha3 (iso_countycode_alpha3)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

INSERT IGNORE INTO wz_country (name, country_code, iso_countycode_alpha3)
SELECT c.name, c.alpha_2, c.alpha_3
FROM JSON_TABLE(
  CONVERT(LOAD_FILE('/usr/share/iso-codes/json/iso_3166-1.json') USING utf8mb4),
  '$."3166-1"[*]' COLUMNS (
    name VARCHAR(255) PATH '$.name',
    alpha_2 CHAR(2) PATH '$.alpha_2',
    alpha_3 CHAR(3) PATH '$.alpha_3')) AS c;
