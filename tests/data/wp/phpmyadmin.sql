-- phpMyAdmin SQL Dump
-- version 5.2.1
-- https://www.phpmyadmin.net/
--
-- Host: localhost
-- Generation Time: Mar 05, 2024 at 10:30 AM
-- Server version: 10.6.16-MariaDB
-- PHP Version: 8.2.15

SET SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";
START TRANSACTION;
SET time_zone = "+00:00";


/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;

--
-- Database: `wordpress`
--

-- --------------------------------------------------------

--
-- Table structure for table `wp_posts`
--

CREATE TABLE `wp_posts` (
  `ID` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `post_author` bigint(20) unsigned NOT NULL DEFAULT '0',
  `post_date` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  `post_date_gmt` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  `post_content` longtext COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `post_title` text COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `post_excerpt` text COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `post_status` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'publish',
  `comment_status` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'open',
  `ping_status` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'open',
  `post_password` varchar(255) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',
  `post_name` varchar(200) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',
  `to_ping` text COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `pinged` text COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `post_modified` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  `post_modified_gmt` datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  `post_content_filtered` longtext COLLATE utf8mb4_unicode_520_ci NOT NULL,
  `post_parent` bigint(20) unsigned NOT NULL DEFAULT '0',
  `guid` varchar(255) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',
  `menu_order` int(11) NOT NULL DEFAULT '0',
  `post_type` varchar(20) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT 'post',
  `post_mime_type` varchar(100) COLLATE utf8mb4_unicode_520_ci NOT NULL DEFAULT '',
  `comment_count` bigint(20) NOT NULL DEFAULT '0'
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci;

--
-- Dumping data for table `wp_posts`
--

INSERT INTO `wp_posts` (`ID`, `post_author`, `post_date`, `post_date_gmt`, `post_content`, `post_title`, `post_excerpt`, `post_status`, `comment_status`, `ping_status`, `post_password`, `post_name`, `to_ping`, `pinged`, `post_modified`, `post_modified_gmt`, `post_content_filtered`, `post_parent`, `guid`, `menu_order`, `post_type`, `post_mime_type`, `comment_count`) VALUES
(1,1,'2024-03-02 10:00:00','2024-03-02 02:00:00','<!-- wp:paragraph -->\r\n<p>Welcome to WordPress. This is your first post.</p>\r\n<!-- /wp:paragraph -->','Hello world!','','publish','open','open','','hello-world','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/?p=1',0,'post','',0),
(2,1,'2024-03-03 10:00:00','2024-03-03 02:00:00','<p>This is an example page.</p>','Sample Page','','publish','open','open','','sample-page','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/?page_id=2',0,'page','',0),
(3,1,'2024-03-04 10:00:00','2024-03-04 02:00:00','','Auto Draft','','auto-draft','open','open','','','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/?p=3',0,'post','',0),
(4,1,'2024-03-05 10:00:00','2024-03-05 02:00:00','<p>Paths like C:\\Program Files\\ and a tab	here.</p>\r\n<p>50% off_now</p>','It’s a \"Guide\" & more','A hand-written excerpt.','publish','open','open','','its-a-guide','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/?p=4',0,'post','',0),
(5,1,'2024-03-06 10:00:00','2024-03-06 02:00:00','<p>old revision</p>','It’s a \"Guide\" & more','','inherit','open','open','','4-revision-v1','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',4,'https://blog.example/?p=5',0,'revision','',0),
(6,1,'2024-03-07 10:00:00','2024-03-07 02:00:00','','cover','','inherit','open','open','','cover','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',4,'https://blog.example/wp-content/uploads/2024/03/cover.jpg',0,'attachment','image/jpeg',0),
(7,1,'2024-03-08 10:00:00','2024-03-08 02:00:00','<p>Put it in C:\\Tools\\</p>','Install on Windows','','draft','open','open','','','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/?p=7',0,'post','',0),
(8,1,'2024-03-09 10:00:00','2024-03-09 02:00:00','<p>正文内容，包含“引号”。</p>','中文标题','摘要','publish','open','open','','zhong-wen','','','2024-03-05 10:00:00','2024-03-05 02:00:00','',0,'https://blog.example/wp-content/uploads/cover.webp',0,'post','',0);

--
-- Indexes for dumped tables
--

--
-- Indexes for table `wp_posts`
--
ALTER TABLE `wp_posts`
  ADD PRIMARY KEY (`ID`),
  ADD KEY `post_name` (`post_name`(191));
COMMIT;

/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;
