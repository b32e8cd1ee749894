<?php

namespace App\Models;

use App\Models\Base\UserBaseModel;

class User extends UserBaseModel
{
}
